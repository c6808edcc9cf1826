// Copy-list variables and IDL file names (see copy_list.h).
#include "runmaster/workload/scriptinfo/copy_list.h"

#include <cctype>
#include <cstdio>

#include "runmaster/diagnostics/master_diagnostics.h"

namespace {

// Expands script variables in copy-to-agent file lists and maps IDL names to interface table
// files. A list goes through var_sub(), which scans the text once and asks variable_value() for
// each name it meets, and is then split at commas and joined to the datapath. The path helpers
// accept both slash and backslash as separators. The IDL lookup is independent of this path and
// touches the file system to tell whether the table can be opened.
bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A path that ends with a separator gives an empty component.
std::string last_component(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path without the extension of its last component.
std::string without_extension(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a directory: "a.b/c" comes back whole, while
    // "dir/x.o" becomes "dir/x".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// The value of a variable; false when the name is unknown.
bool variable_value(const std::string &name, const CopyListScript &script, std::string *value) {
    if (name == "SCRIPT_ID" || name == "testscript")
        *value = script.script_id;
    else if (name == "SCRIPT_NAME")
        *value = script.script_name;
    else if (name == "SCRIPT_ID_BASE" || name == "testscriptbase")
        *value = without_extension(script.script_id);
    else if (name == "SCRIPT_FILE")
        *value = last_component(script.script_id);
    else if (name == "SCRIPT_FILE_BASE")
        *value = without_extension(last_component(script.script_id));
    else
        return false;
    return true;
}

}  // namespace

bool ends_with_separator(const std::string &path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Makes one pass from left to right. Values go straight to the output and are not scanned again,
// so a "$" inside a script name stays as it is.
std::string var_sub(const std::string &text, const CopyListScript &script) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // Covers both {NAME} and ${NAME}; a plain $NAME takes the other branch below.
        const bool braced = c == '{' || (c == '$' && at + 1 < text.size() && text[at + 1] == '{');
        if (c != '$' && !braced) {
            out += c;
            ++at;
            continue;
        }
        const std::size_t start = at;
        std::string name;
        if (braced) {
            std::size_t open = c == '{' ? at : at + 1;
            std::size_t close = open + 1;
            while (close < text.size() && name_char(text[close])) ++close;
            // The scan stops at the first character that cannot be part of a name, and that must
            // be the closing brace. An empty pair {} passes here and fails later as an unknown
            // name.
            if (close >= text.size() || text[close] != '}') {
                workload_error(200, text.c_str() + start);
                // Returns the input rather than the partial output, so variables already replaced
                // are undone too.
                return text;
            }
            name = text.substr(open + 1, close - open - 1);
            at = close + 1;
        } else {
            if (at + 1 >= text.size()) {
                out += c;  // a "$" at the end ends the scan
                break;
            }
            // A "$" that starts no name is literal text: "$5" is copied unchanged.
            if (!name_start(text[at + 1])) {
                out += c;
                ++at;
                continue;
            }
            // Takes the longest run of name characters, so "$SCRIPT_IDx" asks for SCRIPT_IDx and
            // fails with error 201; "${SCRIPT_ID}x" keeps the two apart.
            std::size_t end = at + 1;
            while (end < text.size() && name_char(text[end])) ++end;
            name = text.substr(at + 1, end - at - 1);
            at = end;
        }
        std::string value;
        if (!variable_value(name, script, &value)) {
            master_debug("Unknown variable name, %s\n", name.c_str());
            workload_error(201, name.c_str());
            return text;
        }
        out += value;
    }
    return out;
}

std::vector<std::string> expand_file_list(const std::string &list, const std::string &datapath,
                                          const CopyListScript &script) {
    std::vector<std::string> paths;
    if (list.empty()) return paths;
    master_debug("Calling var_sub(): to_filelist is %s\n", list.c_str());
    // Variables are replaced before the split, so a comma inside a value also separates entries.
    const std::string expanded = var_sub(list, script);
    master_debug("Return from var_sub(): to_filelist is %s\n", expanded.c_str());
    const char *joiner = ends_with_separator(datapath) ? "" : "/";
    std::size_t start = 0;
    while (true) {
        // Empty entries are kept: "a,,b" gives three paths, the middle one being the datapath and
        // joiner alone. The last entry has no comma after it and ends the loop.
        std::size_t comma = expanded.find(',', start);
        std::string entry = expanded.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        paths.push_back(datapath + joiner + entry);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return paths;
}

IdlNameStatus idl_file_name(const std::string &idl_name, std::string *path) {
    path->clear();
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // The bound includes the size, so a name ending in ":" makes one more round, which finds no
    // token and leaves.
    while (start <= idl_name.size()) {
        std::size_t colon = idl_name.find(':', start);
        std::size_t end = colon == std::string::npos ? idl_name.size() : colon;
        if (end > start) tokens.push_back(idl_name.substr(start, end - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (tokens.empty()) return IDL_NAME_EMPTY;
    if (tokens.size() < 2) return IDL_NO_INTERFACE;
    std::string interface_name = tokens[1];
    for (char &c : interface_name)
        if (c == '/' || c == '\\') c = '-';
    *path = "idl/" + interface_name + ".csv";
    // Opening for reading is the existence test, so a file that cannot be read also counts as
    // missing. The path is relative to the current directory.
    if (std::FILE *f = std::fopen(path->c_str(), "re")) {
        std::fclose(f);
        return IDL_FILE_EXISTS;
    }
    return IDL_FILE_MISSING;
}
