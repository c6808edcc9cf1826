// The header values settled while compiling: the release word with the
// compatibility bit of "-C", the feature flags of block D and the entry
// offset after the last routine definition.
#include "common/version.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/objfile/object_file_writer.h"

namespace vuobj {

namespace {

constexpr int COMPILER_SET = 4;
constexpr int MSG_BAD_RELEASE = 2;  // user error: release text, accepted releases

// "-C" releases: the major digit, the minor digit (ANY_MINOR for every
// one) and the bit or-ed into the release word.
constexpr int ANY_MINOR = -2;
struct CompatibleRelease {
    int major;
    int minor;
    uint32_t bit;
};
constexpr CompatibleRelease COMPATIBLE_RELEASES[] = {
    {1, ANY_MINOR, COMPAT_RELEASE_1},
    {2, ANY_MINOR, COMPAT_RELEASE_2},
    {3, 0, COMPAT_RELEASE_3_0},
    {3, 1, COMPAT_RELEASE_3_1},
    {3, 2, COMPAT_RELEASE_3_2},
    {3, 3, COMPAT_RELEASE_3_3},
    {3, 4, COMPAT_RELEASE_3_3},
    {3, ANY_MINOR, 0},
    {4, ANY_MINOR, 0},
    {5, ANY_MINOR, 0},
};

uint32_t release_word = RELEASE_WORD;
uint32_t feature_flags = FEATURE_ALWAYS;
uint32_t entry_offset = 0;

}  // namespace

uint32_t release_word_for(const char *release) {
    const int major = release_major_digit(release);
    const int minor = release_minor_digit(release);
    for (const CompatibleRelease &r : COMPATIBLE_RELEASES)
        if (r.major == major && (r.minor == ANY_MINOR || r.minor == minor)) return RELEASE_WORD | r.bit;
    user_error(COMPILER_SET, MSG_BAD_RELEASE, release, release_list_text());
}

void set_compatibility_release(const char *release) { release_word = release_word_for(release); }
uint32_t compiled_release_word() { return release_word; }

void set_feature_flag(uint32_t flag) { feature_flags |= flag; }
uint32_t compiled_feature_flags() { return feature_flags; }

void set_entry_offset(uint32_t offset) { entry_offset = offset; }
uint32_t compiled_entry_offset() { return entry_offset; }

void reset_compiled_header_values() {
    release_word = RELEASE_WORD;
    feature_flags = FEATURE_ALWAYS;
    entry_offset = 0;
}

}  // namespace vuobj
