// Texts of string tokens, kept until the workload is cleared, and the
// "$NAME" / "${NAME}" environment substitution of string literals.
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/scanner/wdl_scanner.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
// Owns the texts of string tokens and replaces environment names in them. substitute_env builds
// its result in a temporary string and stores it through keep_wdl_text just when something was
// replaced; otherwise the caller gets its own pointer back. Stored texts stay at their addresses
// until clear_wdl_texts frees them together, so no token may use its text after that.
std::deque<std::unique_ptr<char[]>> kept_texts;

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || std::isdigit(static_cast<unsigned char>(c)); }
}  // namespace

char *keep_wdl_text(const char *text, std::size_t length) {
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), text, length);
    // The length excludes the terminator, for which the extra byte was allocated.
    copy[length] = '\0';
    kept_texts.push_back(std::move(copy));
    return kept_texts.back().get();
}

void clear_wdl_texts() { kept_texts.clear(); }

char *substitute_env(char *text) {
    const std::string original(text);
    std::string result;
    bool replaced = false;
    std::size_t at = 0;
    while (at < original.size()) {
        const char c = original[at];
        // A dollar sign at the very end has no name after it and is kept as text.
        if (c != '$' || at + 1 >= original.size()) {
            result += c;
            ++at;
            continue;
        }
        const std::size_t start = at;
        std::string name;
        bool braces = false;
        std::size_t end;
        if (original[at + 1] == '{') {
            braces = true;
            std::size_t scan = at + 2;
            while (scan < original.size() && is_name_char(original[scan])) ++scan;
            // Stops at the first character that cannot be in a name, so ${HO ME} fails at the
            // space. The whole text is then returned unchanged, without the replacements made so
            // far.
            if (scan >= original.size() || original[scan] != '}') {
                workload_error(81, original.c_str() + start);
                return text;
            }
            name = original.substr(at + 2, scan - at - 2);
            end = scan + 1;
        } else if (is_name_start(original[at + 1])) {
            std::size_t scan = at + 1;
            while (scan < original.size() && is_name_char(original[scan])) ++scan;
            name = original.substr(at + 1, scan - at - 1);
            end = scan;
        } else {
            result += c;
            ++at;
            continue;
        }
        const WdlSymbol *symbol = find_symbol(name.c_str());
        if (!symbol) {
            workload_warning(braces ? 17 : 18, name.c_str(), " substituted with nothing (not in environment)");
        } else if (symbol->kind == wdl_token::ENV_STRING) {
            // The value goes straight to the result and the scan moves on in the original, so a $
            // inside a value is not expanded.
            result += static_cast<const char *>(symbol->value);
        } else if (symbol->kind != wdl_token::ENV_EMPTY) {
            workload_error(80, name.c_str());
            return text;
        }
        // Also set when nothing was inserted, since an empty or unknown name must still vanish
        // from the text.
        replaced = true;
        at = end;
    }
    return replaced ? keep_wdl_text(result.data(), result.size()) : text;
}
