// Reading a VU object file: the release word and its table of descriptor
// blocks, the header's field checks, and the sections cut out of the file
// in the order the loader reads them, each checked to lie inside the file.
#include "vuplayer/engine/loader/object_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "formats/vu/object_header_reader.h"
#include "vuplayer/engine/loader/load_error.h"
#include "vuplayer/engine/loader/loaded_script.h"

using namespace load_errors;

namespace {

// Which descriptor blocks follow the header in each release.
struct ReleaseShape {
    // Matched against the number taken from the release word; parse_image_header refuses a number
    // that has no row.
    uint32_t release;
    unsigned compat;
    bool counts;     // block A (12 bytes)
    bool arrays;     // block B (16)
    bool libraries;  // block C (8)
    bool datapools;  // block D (28)
    bool info;       // block E (8)
    bool cookies;    // block F (12)
    bool old_format;
    bool source_positions;
};

// Blocks accumulate: once a release carries a block, every later row carries it too. The flags
// decide which blocks are read and how large the prefix is, so a wrong one shifts every section
// after it.
constexpr ReleaseShape RELEASE_SHAPES[] = {
    {1, IMAGE_COMPAT_R1, false, false, false, false, false, false, true, false},
    {3, IMAGE_COMPAT_R2, true, false, false, false, false, false, true, true},
    {5, IMAGE_COMPAT_R2, true, false, false, false, false, false, true, true},
    {7, IMAGE_COMPAT_R30, true, false, false, false, false, false, true, true},
    {9, IMAGE_COMPAT_R31, true, false, false, false, false, false, true, true},
    {11, IMAGE_COMPAT_R32, true, false, false, false, false, false, true, true},
    {13, IMAGE_COMPAT_R33_34, true, true, false, false, false, false, true, true},
    {15, 0, true, true, false, false, false, false, true, true},
    {17, 0, true, true, true, false, false, false, false, true},
    {19, 0, true, true, true, false, false, false, false, true},
    {21, 0, true, true, true, false, false, false, false, true},
    {23, 0, true, true, true, false, false, false, false, true},
    {27, 0, true, true, true, true, false, false, false, true},
    {29, 0, true, true, true, true, false, false, false, false},
    {31, 0, true, true, true, true, true, false, false, false},
    {33, 0, true, true, true, true, true, true, false, false},
};
// This number has no row in the table, so it is tested before the missing-row check and gets its
// own error instead of the one for an unknown release.
constexpr uint32_t RELEASE_WITHDRAWN = 25;

// Header bits that ask for more compatibility releases.
struct CompatBit {
    uint32_t bit;
    unsigned compat;
};
// These add to the compat value of the release's row and never clear it.
constexpr CompatBit HEADER_COMPAT_BITS[] = {
    {vuobj::COMPAT_RELEASE_1, IMAGE_COMPAT_R1},    {vuobj::COMPAT_RELEASE_2, IMAGE_COMPAT_R2},
    {vuobj::COMPAT_RELEASE_3_0, IMAGE_COMPAT_R30}, {vuobj::COMPAT_RELEASE_3_1, IMAGE_COMPAT_R31},
    {vuobj::COMPAT_RELEASE_3_2, IMAGE_COMPAT_R32}, {vuobj::COMPAT_RELEASE_3_3, IMAGE_COMPAT_R33_34},
};

// The last failed attempt does not sleep, so a file that stays busy costs 49 pauses of 20 ms, a
// little under one second.
constexpr int BUSY_RETRIES = 50;
constexpr long BUSY_RETRY_NANOSECONDS = 20 * 1000 * 1000;
// A file larger than this is no object file this player can hold.
constexpr std::size_t MAX_IMAGE_BYTES = std::size_t{1} << 30;

// load_system_error stores the current errno, and a file that is merely too short has none, so a
// value left by an earlier call is cleared first.
[[noreturn]] void short_read(const std::string &path) {
    errno = 0;
    load_system_error(SHORT_READ, {path});
}

// Sequential reading of the file's bytes, as the loader reads the areas.
class ImageCursor {
public:
    // The cursor owns neither the bytes nor the path, which it keeps by reference; both must
    // outlive it.
    ImageCursor(ImageBytes file, std::size_t at, const std::string &path) : file_(file), at_(at), path_(path) {}
    // Returns a view into the file, not a copy, and moves past it. A size of 0, as for a section
    // whose block the release lacks, gives an empty view at the current position.
    ImageBytes take(uint32_t size) {
        // The check has to come before subspan, whose behaviour is undefined for a range outside
        // the span.
        if (!vuobj::section_fits(file_.size(), at_, size)) short_read(path_);
        ImageBytes part = file_.subspan(at_, size);
        at_ += size;
        return part;
    }
    // A gap the loader steps over; a gap past the end is the given error.
    ImageBytes skip(uint32_t size, int error_number) {
        // The same test as in take, made first so that the caller's error number is reported
        // instead of SHORT_READ.
        if (!vuobj::section_fits(file_.size(), at_, size)) {
            errno = 0;
            load_system_error(error_number, {path_});
        }
        return take(size);
    }

private:
    ImageBytes file_;
    std::size_t at_;
    const std::string &path_;
};

// Never returns null: it gives an open file or throws. Only the two busy codes are retried; any
// other failure ends at the first attempt.
std::FILE *open_image(const char *path) {
    for (int attempt = 0;; ++attempt) {
        std::FILE *file = std::fopen(path, "rb");
        if (file != nullptr) return file;
        bool busy = errno == EBUSY || errno == ETXTBSY;
        if (!busy || attempt + 1 >= BUSY_RETRIES) load_system_error(OPEN_FAILED, {std::string(path)});
        timespec pause{0, BUSY_RETRY_NANOSECONDS};
        nanosleep(&pause, nullptr);
    }
}

// Deleter for unique_ptr, so the file is also closed when reading or parsing throws a LoadError.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// A read error: user error 183 when the release word already read has bits
// outside the valid mask, else program error 200.
[[noreturn]] void read_failed(const std::vector<uint8_t> &bytes, const std::string &path) {
    // The release word can be judged only if its four bytes arrived. read_bytes appends the
    // partial block before it calls here, so bytes from the failing read count too.
    bool bad_header = bytes.size() >= 4 && !vuobj::release_word_valid(vuobj::file_word(bytes.data()));
    if (bad_header) load_user_error(READ_ERROR_BAD_HEADER, {path});
    load_program_error(READ_ERROR, {path});
}

// Returns at most limit bytes, and fewer when the file ends earlier; whether that is too short is
// left to the parser.
std::vector<uint8_t> read_bytes(std::FILE *file, const std::string &path, std::size_t limit) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    while (bytes.size() < limit) {
        std::size_t want = std::min(sizeof buffer, limit - bytes.size());
        std::size_t got = std::fread(buffer, 1, want, file);
        bytes.insert(bytes.end(), buffer, buffer + got);
        // fread gives a short count both at the end of the file and on an error; ferror tells them
        // apart.
        if (got < want) {
            if (std::ferror(file)) read_failed(bytes, path);
            return bytes;
        }
    }
    // Reached only with exactly limit bytes read. A header read stops there on purpose with more
    // file to come, so only the whole-image limit probes for one more byte. No call has failed at
    // this point, hence the errno set by hand.
    if (limit == MAX_IMAGE_BYTES && std::fgetc(file) != EOF) {
        errno = ENOMEM;
        load_system_error(NO_MEMORY, {path});
    }
    return bytes;
}

// Needs header.old_format to be set already, since it selects the symbol record size. Fields of
// blocks the release does not carry are still 0 and pass.
void check_header_fields(const vuobj::FilePrefix &p, const ImageHeader &header, const std::string &path) {
    struct Field {
        const char *name;
        uint32_t value;
        uint32_t unit;  // the size must be a multiple of it
    };
    const vuobj::FileHeader &h = p.header;
    // The order decides which field is named when several are bad. A variable table of 36 bytes
    // passes in the old format (three records of 12) but is refused in the newer one, where 36 %
    // 16 leaves 4.
    const Field fields[] = {
        {"symbol count", h.global_count, 1},
        {"entry offset", h.entry_offset, 4},
        {"string table size", h.s1_size, 8},
        {"string area size", h.s2_size, 1},
        {"constant table size", h.s5_size, 4},
        {"routine table size", h.s6_size, 4},
        {"variable table size", h.s7_size, header.old_format ? 12u : 16u},
        {"code size", h.s14_size, 4},
        {"external string table size", h.s15_size, 8},
        {"external string area size", h.s16_size, 1},
        {"line table size", h.s20_size, 1},
        {"shared variable count", p.shared.shared_count, 1},
        {"shared name area size", p.shared.s19_size, 1},
        {"array table size", p.arrays.s3_size, 44},
        {"array data size", p.arrays.s4_size, 1},
        {"array constant size", p.arrays.s17_size, 44},
        {"array constant data size", p.arrays.s18_size, 1},
        {"library table size", p.libraries.s8_size, 4},
        {"declaration size", p.libraries.s9_size, 1},
        {"datapool area size", p.datapools.s10_size, 1},
        {"datapool count", p.datapools.datapool_count, 1},
        {"sync point area size", p.datapools.s11_size, 1},
        {"sync point count", p.datapools.sync_point_count, 1},
        {"info section size", p.info.s12_size, 1},
        {"cookie cache count", p.cookies.cookie_cache_count, 1},
        {"cookie cache size", p.cookies.s13_size, 1},
    };
    for (const Field &field : fields)
        if (field.value > 0x7fffffffu || field.value % field.unit != 0)
            load_user_error(BAD_HEADER_FIELD, {path, std::string(field.name)});
    // The code always holds at least the word that ends the entry block.
    if (h.s14_size < 4) load_user_error(BAD_HEADER_FIELD, {path, std::string("code size")});
    // Both values are multiples of 4 by now, so an offset below the size leaves a whole word at
    // the entry: a code size of 8 allows 0 and 4.
    if (h.entry_offset >= h.s14_size)
        load_user_error(ENTRY_OUTSIDE_CODE, {path, static_cast<long>(h.entry_offset), static_cast<long>(h.s14_size)});
}

// Consumes sizeof(Block) bytes, so the calls must follow the order of the blocks in the file, and
// each struct's size must agree with the amount added to prefix_size.
template <typename Block>
void read_block(ImageCursor &cursor, Block &block) {
    block = vuobj::decode_block<Block>(cursor.take(sizeof(Block)).data());
}

}  // namespace

ImageHeader parse_image_header(ImageBytes file, const std::string &path) {
    ImageHeader header;
    vuobj::FilePrefix &p = header.prefix;
    vuobj::HeaderRead read = vuobj::read_file_header(file);
    if (read.status == vuobj::HeaderStatus::too_short) short_read(path);
    p.header = read.header;
    uint32_t word = p.header.release;
    if (read.status == vuobj::HeaderStatus::bad_release_bits)
        load_user_error(BAD_RELEASE_BITS, {path, static_cast<long>(word)});
    ImageCursor cursor(file, sizeof(vuobj::FileHeader), path);

    // For example, 0xa0000021 gives 0x21, release 33. The subtraction is unsigned, so a word
    // without the high base bits would wrap to a large number that matches no row.
    header.release = (word & RELEASE_NUMBER_MASK) - RELEASE_BASE;
    const ReleaseShape *shape = nullptr;
    for (const ReleaseShape &s : RELEASE_SHAPES)
        if (s.release == header.release) shape = &s;
    if (header.release == RELEASE_WITHDRAWN) load_user_error(RELEASE_25, {path});
    if (shape == nullptr) load_user_error(UNKNOWN_RELEASE, {path, static_cast<long>(header.release)});

    header.compat = shape->compat;
    for (const CompatBit &bit : HEADER_COMPAT_BITS)
        if ((word & bit.bit) != 0) header.compat |= bit.compat;
    header.old_format = shape->old_format;
    header.source_positions = shape->source_positions;

    if (shape->counts) read_block(cursor, p.shared);
    // Release 1 is let through here with the flag set; parse_object_image raises a different error
    // for it once it has passed the string sections.
    if (shape->release != 1 && (word & HEADER_UNSUPPORTED_FLAG) != 0) load_user_error(UNSUPPORTED_FLAG, {path});
    if (shape->arrays) read_block(cursor, p.arrays);
    if (shape->libraries) read_block(cursor, p.libraries);
    if (shape->datapools) read_block(cursor, p.datapools);
    if (shape->info) read_block(cursor, p.info);
    if (shape->cookies) read_block(cursor, p.cookies);
    // The offset of the first section: 48 for release 1, 84 for release 17 and 132 for release 33,
    // which has all six blocks.
    header.prefix_size = 48 + (shape->counts ? 12 : 0) + (shape->arrays ? 16 : 0) + (shape->libraries ? 8 : 0) +
                         (shape->datapools ? 28 : 0) + (shape->info ? 8 : 0) + (shape->cookies ? 12 : 0);
    check_header_fields(p, header, path);
    return header;
}

ImageHeader read_image_header(const char *path) {
    std::unique_ptr<std::FILE, FileCloser> file(open_image(path));
    // A file shorter than the full prefix is no fault in itself, because older releases carry
    // fewer blocks; the cursor reports a block that is cut off.
    std::vector<uint8_t> bytes = read_bytes(file.get(), path, sizeof(vuobj::FilePrefix));
    return parse_image_header(bytes, path);
}

ObjectImage parse_object_image(std::vector<uint8_t> file, const std::string &path) {
    ObjectImage image;
    image.path = path;
    // The bytes move into the image before any view is taken, because the sections point into this
    // vector. It must not be resized afterwards, and a copied ObjectImage would keep views into
    // the original's bytes.
    image.file = std::move(file);
    image.header = parse_image_header(image.file, path);
    const vuobj::FilePrefix &p = image.header.prefix;
    ImageCursor cursor(image.file, image.header.prefix_size, image.path);

    // Each section starts where the one before it ended, so these calls must stay in file order,
    // and even a section nobody reads has to be taken to reach the next.
    image.string_descriptors = cursor.take(p.header.s1_size);
    image.string_area = cursor.take(p.header.s2_size);
    image.reserved_arrays = cursor.take(p.arrays.s3_size);
    image.reserved_array_data = cursor.take(p.arrays.s4_size);
    if (image.header.release == 1 && (p.header.release & HEADER_UNSUPPORTED_FLAG) != 0)
        load_user_error(OLD_ARRAY_AREAS, {image.path});
    image.constants = cursor.take(p.header.s5_size);
    image.routines = cursor.take(p.header.s6_size);
    image.symbols = cursor.take(p.header.s7_size);
    image.libraries = cursor.take(p.libraries.s8_size);
    image.declarations = cursor.take(p.libraries.s9_size);
    image.datapools = cursor.take(p.datapools.s10_size);
    image.sync_points = cursor.take(p.datapools.s11_size);
    // A cut here is reported as system error 37 rather than the general short read; the shared
    // names below use 34 in the same way.
    image.info = cursor.skip(p.info.s12_size, SKIP_INFO_GAP);
    image.cookies = cursor.take(p.cookies.s13_size);
    image.code = cursor.take(p.header.s14_size);
    image.second_descriptors = cursor.take(p.header.s15_size);
    image.second_texts = cursor.take(p.header.s16_size);
    image.array_objects = cursor.take(p.arrays.s17_size);
    image.array_data = cursor.take(p.arrays.s18_size);
    image.shared_names = cursor.skip(p.shared.s19_size, SKIP_COOKIE_GAP);
    // The line table is read only when an error asks where it happened; a
    // stripped or cut table is no reason to refuse the script.
    std::size_t rest = image.file.size() - (image.shared_names.data() + image.shared_names.size() - image.file.data());
    // The view is clamped instead of checked: a header that promises 500 bytes with 120 left gives
    // a table of 120. The end of the shared names marks the position even when that section is
    // empty.
    std::size_t table = std::min<std::size_t>(p.header.s20_size, rest);
    image.line_table = ImageBytes(image.shared_names.data() + image.shared_names.size(), table);
    return image;
}

ObjectImage read_object_image(const char *path) {
    std::unique_ptr<std::FILE, FileCloser> file(open_image(path));
    std::vector<uint8_t> bytes = read_bytes(file.get(), path, MAX_IMAGE_BYTES);
    return parse_object_image(std::move(bytes), path);
}
