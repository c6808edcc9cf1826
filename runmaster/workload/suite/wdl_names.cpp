// Escaping for WDL string literals, path_dirname and WDL name quoting.
#include "runmaster/workload/suite/wdl_names.h"

#include <cctype>

namespace {
// Rewrites texts, paths and names for use in WDL, each routine scanning its input without shared
// state.
bool is_separator(char c) { return c == '/' || c == '\\'; }
// isalpha is undefined for negative arguments other than EOF, which a plain char above 0x7F can
// be, hence the cast.
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::string escape_backslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string path_dirname(std::string_view path) {
    std::size_t end = path.size();
    if (end > 0 && is_separator(path[end - 1])) --end;
    std::size_t at = end;
    while (at > 0 && !is_separator(path[at - 1])) --at;
    // at is the start of the last component: 0 means no separator was found, 1 a leading one that
    // must stay, as in "/top".
    if (at == 0) return ".";
    if (at == 1) return std::string(path.substr(0, 1));
    return std::string(path.substr(0, at - 1));
}

bool quote_wdl_name(std::string_view name, std::string &out) {
    if (name.empty()) return false;
    bool plain = is_letter(name[0]);
    for (char c : name) {
        // The scan goes on after plain turns false, since a later character can still refuse the
        // name.
        if (c == '`' || c == '"' || std::iscntrl(static_cast<unsigned char>(c))) return false;
        if (!is_letter(c) && !is_digit(c) && c != '_') plain = false;
    }
    out = plain ? std::string(name) : "`" + std::string(name) + "`";
    return true;
}

bool has_environment_reference(std::string_view text) {
    // Written as at + 1 because size() - 1 would wrap around for an empty text. A final "$" is not
    // examined.
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != '$') continue;
        const char c = text[at + 1];
        if (c == '{' || c == '_' || is_letter(c)) return true;
    }
    return false;
}
