// Matching code words against a pattern: labels are placed in a first
// pass, so a control statement can name the blocks that follow it.
#include "tests/vucomp/corpus/code_pattern.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace corpus {

namespace {

// Splits a textual pattern into items and compares them one by one with the code words of an
// object file, giving an explanation of the first difference. mismatch() drives this: it takes the
// items from split_items(), turns labels into offsets, and asks compare() about each word. Items
// are separated by blanks or newlines, and an item in single quotes may contain both.
std::vector<std::string> split_items(const std::string &pattern) {
    std::vector<std::string> items;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == ' ' || pattern[i] == '\n') {
            ++i;
            continue;
        }
        std::size_t end = i;
        if (pattern[i] == '\'') {
            end = pattern.find('\'', i + 1);
            // A quote that is never closed takes the rest of the pattern, so the loop still ends.
            end = end == std::string::npos ? pattern.size() : end + 1;
        } else {
            while (end < pattern.size() && pattern[end] != ' ' && pattern[end] != '\n') ++end;
        }
        items.push_back(pattern.substr(i, end - i));
        i = end;
    }
    return items;
}

std::string describe(const ObjectFileView &view) {
    std::ostringstream out;
    for (std::size_t i = 0; i < view.code.size(); ++i) out << (i ? " " : "") << static_cast<int32_t>(view.code[i]);
    return out.str();
}

// Why the word does not match the item, or empty when it does.
std::string compare(const ObjectFileView &view, const std::string &item, uint32_t word,
                    const std::map<std::string, uint32_t> &labels) {
    // Index 0 is never accepted as a string, and the upper bound keeps the lookups below inside
    // the table.
    const auto is_string = [&](uint32_t index) { return index >= 1 && index < view.strings.size(); };
    // item[0] exists because split_items() starts an item only at a character that is not a
    // separator.
    switch (item[0]) {
    case '*': return "";
    case '@': {
        auto found = view.symbol_index.find(item.substr(1));
        if (found == view.symbol_index.end()) return "no symbol " + item.substr(1) + " in the file";
        return word == static_cast<uint32_t>(found->second) ? "" : "not the index of " + item.substr(1);
    }
    case '#': {
        int32_t value = static_cast<int32_t>(std::strtol(item.c_str() + 1, nullptr, 10));
        // Compares the constant's value, not its position, so any index that holds the value is
        // accepted, even if the value occurs twice.
        if (word < view.constants.size() && view.constants[word] == value) return "";
        return "not the constant index of " + item.substr(1);
    }
    case '\'': {
        // Strips both quotes. An item that is a lone quote gives an empty text instead of a
        // negative length.
        std::string text = item.substr(1, item.size() >= 2 ? item.size() - 2 : 0);
        if (is_string(word) && view.strings[word].text == text) return "";
        return "not a string index of '" + text + "'" +
               (is_string(word) ? " (it is '" + view.strings[word].text + "')" : "");
    }
    case 'F':
        return is_string(word) && view.strings[word].kind == vuobj::STRING_FILE_NAME ? "" : "not a file name index";
    case '>': {
        auto found = labels.find(item.substr(1));
        if (found == labels.end()) return "label " + item.substr(1) + " is never placed";
        return word == found->second ? "" : "not the offset " + std::to_string(found->second);
    }
    default: {
        // A negative number wraps to the unsigned word: "-1" matches 0xFFFFFFFF, which the
        // explanation prints as -1 again.
        uint32_t value = static_cast<uint32_t>(std::strtol(item.c_str(), nullptr, 10));
        return word == value ? "" : "expected " + item;
    }
    }
}

}  // namespace

std::string mismatch(const ObjectFileView &view, const std::string &pattern) {
    std::vector<std::string> items;
    std::map<std::string, uint32_t> labels;
    for (const std::string &item : split_items(pattern)) {
        // A label takes no word itself. It gets the byte offset of the next item, four bytes a
        // word, so after three items it stands for 12. compare() runs only after this loop, so
        // that a reference may come before its label.
        if (item[0] == ':')
            labels[item.substr(1)] = static_cast<uint32_t>(items.size() * 4);
        else
            items.push_back(item);
    }
    std::ostringstream out;
    // Only the part both sides have is compared, so a wrong word is reported before a difference
    // in length.
    std::size_t common = std::min(items.size(), view.code.size());
    for (std::size_t i = 0; i < common; ++i) {
        std::string why = compare(view, items[i], view.code[i], labels);
        if (!why.empty()) {
            out << "word " << i << " (offset " << i * 4 << ") is " << static_cast<int32_t>(view.code[i])
                << ", pattern item '" << items[i] << "': " << why;
            break;
        }
    }
    if (out.str().empty() && items.size() != view.code.size())
        out << "the code has " << view.code.size() << " words, the pattern " << items.size();
    // An empty result means a full match. Otherwise the whole code and the pattern are added to
    // the explanation.
    if (out.str().empty()) return "";
    out << "\n  code:    " << describe(view) << "\n  pattern: " << pattern;
    return out.str();
}

}  // namespace corpus
