/*
 * Serves fixed version constants through plain getters, prints a banner to standard error from
 * catalog texts, and picks single digits out of release texts by position.
 */
#include "common/version.h"

#include <cstdio>
#include <cstring>

#include "common/message_id.h"

namespace {

constexpr const char version_string[] = "2006.0.0.790";
constexpr int build_number = 790;
constexpr int version_major = 2006;
constexpr int version_minor = 0;
constexpr int version_point = 0;
constexpr int version_patch = 0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const char *get_version_string() { return version_string; }
int get_build_number() { return build_number; }
int get_version_major() { return version_major; }
int get_version_minor() { return version_minor; }
int get_version_point() { return version_point; }
int get_version_patch() { return version_patch; }

void print_version_banner() {
    char name[100];
    // Cuts the catalog text to 98 bytes, so it fits the buffer and width below is at most 98 + 12
    // = 110.
    std::snprintf(name, sizeof name, "%.98s", resolve_message_id("MC_10_3_2"));
    int width = static_cast<int>(std::strlen(name)) + 12;
    const char rule[] = "-----------------------------------------------";
    static_assert(sizeof rule == 48, "the banner's rule is 47 dashes");
    // The catalog text is the format: its conversions must take a string, two ints and a string,
    // in this order.
    std::fprintf(stderr, resolve_message_id("MC_10_3_1"), name, width, width, rule);
    std::fprintf(stderr, "\t\t\tDelta                         = %s\n", version_string);
    std::fprintf(stderr, "\n");
}

int release_major_digit(const char *release) {
    return release != nullptr && is_digit(release[0]) ? release[0] - '0' : 0;
}

int release_minor_digit(const char *release) {
    // The length test keeps index 2 inside the text. Positions are fixed: "4.1" gives 1, but
    // "10.2" has '.' there and gives -1.
    if (release == nullptr || std::strlen(release) < 3) return -1;
    return is_digit(release[2]) ? release[2] - '0' : -1;
}

const char *release_list_text() { return resolve_message_id_full("MC_10_3_3"); }
