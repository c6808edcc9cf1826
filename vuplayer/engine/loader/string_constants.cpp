// The image's string constants and integer constants: the string
// descriptors (S1, and the second pool S15/S16) become constant VU string
// values over the script's copy of the string area; S5 becomes the
// constant table.
#include <cstring>

#include "vuplayer/engine/loader/image_loading.h"

using namespace load_errors;

void outside_area(const LoadedScript &script, const char *what, long value) {
    load_program_error(INDEX_OUTSIDE_AREA, {std::string(what), value, script.path});
}

void outside_code(const LoadedScript &script, const char *what, long offset) {
    load_program_error(CODE_ADDRESS_OUTSIDE, {std::string(what), offset, script.path});
}

const char *area_text(LoadedScript &script, const std::vector<char> &area, uint32_t offset, const char *what) {
    if (offset >= area.size() || std::memchr(area.data() + offset, 0, area.size() - offset) == nullptr)
        outside_area(script, what, static_cast<long>(offset));
    return area.data() + offset;
}

namespace {

VuString *constant_value(LoadedScript &script, int16_t kind, const char *text) {
    VuString value{};
    // Only kinds with a constant bit belong to the pools; the value is never
    // freed whatever the script does with it.
    value.flags = static_cast<uint16_t>(kind) & VU_STRING_CONSTANT;
    value.ref_count = 0;
    value.text = const_cast<char *>(text);
    script.string_values.push_back(value);
    return &script.string_values.back();
}

}  // namespace

void load_string_constants(const ObjectImage &image, LoadedScript &script) {
    script.string_area.assign(image.string_area.begin(), image.string_area.end());
    script.second_area.assign(image.second_texts.begin(), image.second_texts.end());

    // S1: the highest index first, index 1 last.
    std::size_t count = image.string_descriptors.size() / sizeof(vuobj::StringDescriptor);
    script.strings.assign(count + 1, nullptr);
    for (std::size_t j = 0; j < count; ++j) {
        std::size_t at = j * sizeof(vuobj::StringDescriptor);
        auto kind = static_cast<int16_t>(image_half(image.string_descriptors, at));
        uint32_t offset = image_word(image.string_descriptors, at + 4);
        if ((kind & VU_STRING_CONSTANT) == 0) outside_area(script, "string kind", kind);
        const char *text = area_text(script, script.string_area, offset, "string offset");
        script.strings[count - j] = constant_value(script, kind, text);
    }

    // S15: the same order; each holds its text's length, the texts follow
    // each other in S16 from index -1 on.
    std::size_t second = image.second_descriptors.size() / sizeof(vuobj::StringDescriptor);
    script.second_strings.assign(second, nullptr);
    uint64_t at_text = 0;
    for (std::size_t k = 1; k <= second; ++k) {
        std::size_t at = (second - k) * sizeof(vuobj::StringDescriptor);
        uint32_t length = image_word(image.second_descriptors, at + 4);
        if (length == 0 || at_text + length > script.second_area.size() ||
            script.second_area[at_text + length - 1] != 0)
            outside_area(script, "external string length", static_cast<long>(length));
        script.second_strings[k - 1] = constant_value(script, VU_STRING_CONSTANT, script.second_area.data() + at_text);
        at_text += length;
    }
}

void load_constants(const ObjectImage &image, LoadedScript &script) {
    std::size_t count = image.constants.size() / 4;
    script.constants.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        script.constants[i] = static_cast<int32_t>(image_word(image.constants, 4 * i));
}

VuString *string_constant(LoadedScript &script, long index, const char *what) {
    if (index < 0) {
        auto k = static_cast<std::size_t>(-index);
        if (k > script.second_strings.size()) outside_area(script, what, index);
        return script.second_strings[k - 1];
    }
    if (index == 0 || static_cast<std::size_t>(index) >= script.strings.size()) outside_area(script, what, index);
    return script.strings[index];
}

VuArray *array_constant(LoadedScript &script, long index, const char *what) {
    if (index >= 0 || static_cast<std::size_t>(-index) > script.arrays.size()) outside_area(script, what, index);
    return script.arrays[-index - 1];
}
