// The image's lists: library names (S8), datapool configurations (S10),
// sync-point names (S11), cookie caches (S13), shared-variable names (S19)
// and the info section (S12), each read record by record inside its area.
#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/external/external_library.h"
#include "vuplayer/engine/loader/image_loading.h"

namespace {

// Sequential reading of one list section.
class ListCursor {
public:
    // The label is kept as a pointer and used in later errors, so it must outlive the cursor; the
    // callers here pass literals.
    ListCursor(ImageBytes area, LoadedScript &script, const char *what) : area_(area), script_(script), what_(what) {}

    uint32_t word() {
        // The position never passes the end of the area, so this subtraction cannot wrap; the
        // other reads rely on the same rule.
        if (area_.size() - at_ < 4) outside_area(script_, what_, static_cast<long>(at_));
        uint32_t w = image_word(area_, at_);
        at_ += 4;
        return w;
    }
    // A length-prefixed string; length 0 is a missing string. The text ends
    // at its first NUL inside its length.
    VuListString string() { return string_after(word()); }
    // This is separate from string() because a datapool column's length word may be a marker
    // instead, which the caller has to look at first.
    VuListString string_after(uint32_t length) {
        VuListString s;
        // A missing string keeps its present mark unset, unlike a string that starts with a NUL,
        // which is present but has empty text.
        if (length == 0) return s;
        if (length > area_.size() - at_) outside_area(script_, what_, static_cast<long>(at_));
        const char *text = reinterpret_cast<const char *>(area_.data() + at_);
        s.present = true;
        s.text.assign(text, strnlen(text, length));
        // The whole stored length is skipped, not just the text kept: 8 bytes that start with "ab"
        // and a NUL give "ab", and the next read starts 8 bytes on.
        at_ += length;
        return s;
    }
    std::size_t left() const { return area_.size() - at_; }

private:
    ImageBytes area_;
    LoadedScript &script_;
    const char *what_;
    std::size_t at_ = 0;
};

// A count read from a file must fit the bytes that are left, each entry
// taking at least `entry_bytes`.
void check_count(LoadedScript &script, const ListCursor &cursor, uint64_t count, std::size_t entry_bytes,
                 const char *what) {
    // Division avoids a product that could overflow. With 100 bytes left and 12 per entry, 8
    // entries are accepted and 9 refused. The callers check before they size a vector by the
    // count.
    if (count > cursor.left() / entry_bytes) outside_area(script, what, static_cast<long>(count));
}

void load_datapools(const ObjectImage &image, LoadedScript &script) {
    ListCursor cursor(image.datapools, script, "datapool configuration");
    uint32_t count = image.header.prefix.datapools.datapool_count;
    // The smallest entry is 12 bytes: the length word of a missing name, the flags and the column
    // count.
    check_count(script, cursor, count, 12, "datapool count");
    // The columns of all datapools follow after the last datapool entry, so the counts must be
    // kept until the second pass.
    std::vector<uint32_t> columns(count);
    script.datapools.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        script.datapools[i].name = cursor.string().text;
        script.datapools[i].flags = cursor.word();
        columns[i] = cursor.word();
    }
    for (uint32_t i = 0; i < count; ++i) {
        // A column takes at least 8 bytes: the length word of its name and the word for its value.
        check_count(script, cursor, columns[i], 8, "datapool column count");
        for (uint32_t c = 0; c < columns[i]; ++c) {
            VuDatapoolColumn column;
            column.name = cursor.string().text;
            uint32_t length = cursor.word();
            // This marker stands where a value's length would be, and the word after it is the
            // symbol of the variable that supplies the value.
            if (length == vuobj::DATAPOOL_VALUE_FROM_VARIABLE) {
                long symbol = static_cast<int32_t>(cursor.word());
                column.from_variable = true;
                column.variable = script.variable(symbol);
                if (column.variable == nullptr) outside_area(script, "datapool column variable", symbol);
            } else {
                column.value = cursor.string_after(length).text;
            }
            script.datapools[i].columns.push_back(std::move(column));
        }
    }
}

void load_sync_points(const ObjectImage &image, LoadedScript &script) {
    ListCursor cursor(image.sync_points, script, "sync point");
    uint32_t count = image.header.prefix.datapools.sync_point_count;
    check_count(script, cursor, count, 4, "sync point count");
    // The first name in the file is sync point `count`, the last one 1.
    script.sync_points.resize(count);
    // With three names, the first read goes to index 2 and the last to index 0, so sync point n is
    // found at index n - 1.
    for (uint32_t j = 0; j < count; ++j) script.sync_points[count - 1 - j] = cursor.string().text;
    // The pointers are taken in a second loop, once all names are in place. Changing or resizing
    // the list of names afterwards could leave them dangling.
    for (const std::string &name : script.sync_points) script.sync_point_texts.push_back(name.c_str());
}

void load_cookie_caches(const ObjectImage &image, LoadedScript &script) {
    ListCursor cursor(image.cookies, script, "cookie cache");
    uint32_t count = image.header.prefix.cookies.cookie_cache_count;
    check_count(script, cursor, count, 12, "cookie cache count");
    std::vector<uint32_t> cookies(count);
    script.cookie_caches.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The name is kept with its present mark, whereas the datapool loader keeps only the text
        // and so treats a missing name as an empty one.
        script.cookie_caches[i].name = cursor.string();
        script.cookie_caches[i].word = cursor.word();
        // As with the datapools, the cookies come after all the cache entries, so each count waits
        // here for the second pass.
        cookies[i] = cursor.word();
    }
    for (uint32_t i = 0; i < count; ++i) {
        check_count(script, cursor, cookies[i], 20, "cookie count");
        for (uint32_t c = 0; c < cookies[i]; ++c) {
            VuCookie cookie;
            for (VuListString &field : cookie) field = cursor.string();
            script.cookie_caches[i].cookies.push_back(std::move(cookie));
        }
    }
}

void load_shared_names(const ObjectImage &image, LoadedScript &script) {
    const char *text = reinterpret_cast<const char *>(image.shared_names.data());
    std::size_t size = image.shared_names.size();
    // Names are separated by NULs, and two in a row give an empty name. If the last name has no
    // NUL, its length stops at the section's end and the position then moves past the size, which
    // ends the loop.
    for (std::size_t at = 0; at < size;) {
        std::size_t length = strnlen(text + at, size - at);
        script.shared_names.emplace_back(text + at, length);
        at += length + 1;
    }
}

}  // namespace

void load_libraries(const ObjectImage &image, LoadedScript &script) {
    std::size_t count = image.libraries.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t offset = image_word(image.libraries, 4 * i);
        VuLibrary library;
        // The script's string area must already be set when this runs, because the words of this
        // section are only offsets into it.
        library.path = area_text(script, script.string_area, offset, "library name");
        // A library recorded on another computer is found under this
        // computer's install root.
        if (is_erp_player_path(library.path.c_str())) library.path = erp_player_path();
        script.libraries.push_back(std::move(library));
    }
}

void load_lists(const ObjectImage &image, LoadedScript &script) {
    load_datapools(image, script);
    load_sync_points(image, script);
    load_cookie_caches(image, script);
    load_shared_names(image, script);
    // The bytes are copied, so the script does not depend on the image for them.
    script.info_section.assign(image.info.begin(), image.info.end());
    script.line_table.assign(image.line_table.begin(), image.line_table.end());
}
