// INPUT fields: each "<INPUT " up to its ">" gives one find named by its
// NAME attribute, whose value is the VALUE attribute standing after the
// name, else one anywhere in the tag.
#include "vuplayer/emulations/scanning/markup_text.h"

void scan_input_fields(std::string_view text, std::vector<Find> &finds) {
    constexpr std::string_view OPENER = "<INPUT ";
    std::size_t at = 0;
    while ((at = find_nocase(text, OPENER, at)) != NOT_FOUND) {
        Tag tag = read_tag(text, at + OPENER.size());
        const Attribute *name = find_attribute(text, tag, "NAME");
        if (name != nullptr && name->has_value) {
            std::size_t after = static_cast<std::size_t>(name - tag.attributes.data()) + 1;
            const Attribute *value = find_attribute(text, tag, "VALUE", after);
            if (value == nullptr) value = find_attribute(text, tag, "VALUE");
            Find f;
            f.type = FIND_INPUT;
            f.name_start = name->value_start;
            f.name_length = name->value_length;
            if (value != nullptr && value->has_value) {
                f.has_value = true;
                f.value_start = value->value_start;
                f.value_length = value->value_length;
            }
            finds.push_back(f);
        }
        at = tag.end > at ? tag.end : at + OPENER.size();
    }
}
