// The WDL preprocessor's line loop. Every source line gives exactly one
// output line (directive and skipped lines give empty lines), so line
// numbers only need a marker at the start of each file and after an
// included file.
#include "platform/vuror/wdl_preprocessor.h"

#include <cctype>
#include <fstream>

namespace {

// The main file has depth 0, so files may reach depth 31; an #include in a file at that depth is
// refused because 31 + 1 is not below 32.
constexpr int kMaxIncludeDepth = 32;
// A chain of macros longer than this is no error: the word reached at the limit is copied
// unreplaced.
constexpr int kMaxExpansionDepth = 64;

// The cast is needed because the character functions are undefined for negative values, which a
// plain char may have for bytes above 127.
bool word_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool is_word(const std::string &s) {
    if (s.empty() || !word_start(s[0])) return false;
    for (char c : s)
        if (!word_char(c)) return false;
    return true;
}

std::string trim(const std::string &s) {
    // "\r" counts as blank, so directives in files with CRLF line ends are read correctly.
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The directory part of a path with its "/" (empty for a bare name).
std::string directory_of(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

// The number given is that of the line right after the marker.
void write_line_marker(std::ostream &out, int line, const std::string &path) {
    out << "#line " << line << " \"" << path << "\"\n";
}

bool WdlPreprocessor::define(const std::string &definition) {
    std::size_t eq = definition.find('=');
    std::string name = definition.substr(0, eq);
    if (!is_word(name)) return false;
    // "N=7" gives 7, "N=" gives an empty text, and "N" alone gives "1", unlike a bare #define,
    // which gives an empty text. Only the first "=" divides, and a later definition replaces an
    // earlier one.
    macros_[name] = eq == std::string::npos ? "1" : definition.substr(eq + 1);
    return true;
}

// Only writes the message; the caller must return false itself to make the run fail.
void WdlPreprocessor::error(std::ostream &err, const std::string &path, int line, const std::string &text) {
    err << "VURor: " << path << "(" << line << "): " << text << "\n";
}

bool WdlPreprocessor::run(const std::string &path, std::ostream &out, std::ostream &err) {
    // The macros are not cleared here. Definitions made before the run must survive, and those
    // from an earlier run's files do too.
    failed_ = false;
    if (!process_file(path, out, err, 0)) failed_ = true;
    return !failed_;
}

// Replaces the words that name macros; the replacement is scanned again
// with the macro itself switched off, so a self-reference stays as it is.
std::string WdlPreprocessor::expand(const std::string &text, std::set<std::string> &active, int depth) const {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"' || c == '`') {
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != c) {
                // A backslash protects the next character in double quotes only; in backquotes it
                // is an ordinary character.
                if (c == '"' && text[j] == '\\' && j + 1 < text.size()) ++j;
                ++j;
            }
            // A quote that is never closed reaches to the end of the text, where there is no
            // closing character to include.
            j = j < text.size() ? j + 1 : j;
            out.append(text, i, j - i);
            i = j;
        } else if (c == '#') {
            // The comment ends the scan of this text only. If it came from a macro's replacement,
            // the caller goes on replacing words after that macro.
            out.append(text, i, std::string::npos);
            break;
        } else if (word_start(c)) {
            std::size_t j = i;
            while (j < text.size() && word_char(text[j])) ++j;
            std::string word = text.substr(i, j - i);
            auto m = macros_.find(word);
            if (m != macros_.end() && active.count(word) == 0 && depth < kMaxExpansionDepth) {
                // The macro is off only while its own replacement is scanned. Switching it on
                // again afterwards lets a second use in the same line be replaced.
                active.insert(word);
                out += expand(m->second, active, depth + 1);
                active.erase(word);
            } else {
                out += word;
            }
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // A number with letters after it (12ab) keeps the letters.
            std::size_t j = i;
            while (j < text.size() && word_char(text[j])) ++j;
            out.append(text, i, j - i);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string WdlPreprocessor::expand_line(const std::string &line) const {
    std::set<std::string> active;
    return expand(line, active, 0);
}

bool WdlPreprocessor::process_file(const std::string &path, std::ostream &out, std::ostream &err, int depth) {
    // Binary mode keeps the bytes as they are, so an ordinary line that is output retains its
    // "\r".
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "VURor: cannot open " << path << "\n";
        return false;
    }
    write_line_marker(out, 1, path);
    std::vector<Condition> conds;
    std::string line;
    int number = 0;
    bool ok = true;
    while (std::getline(in, line)) {
        ++number;
        // Looking at the innermost condition is enough, because each one recorded at its start
        // whether the text around it was active.
        bool active = conds.empty() || (conds.back().parent_active && conds.back().taking);
        std::string t = trim(line);
        bool marker = false;
        // "# comment" has a blank after the sign and is no directive. A word that is not in the
        // list below, as in "#note", also falls through and is treated as an ordinary line.
        if (t.size() > 1 && t[0] == '#' && word_start(t[1])) {
            std::size_t end = 1;
            while (end < t.size() && word_char(t[end])) ++end;
            std::string word = t.substr(1, end - 1);
            static const std::set<std::string> kDirectives = {"define", "undef", "include", "ifdef",
                                                              "ifndef", "else",  "endif"};
            if (kDirectives.count(word) != 0) {
                // Called for skipped lines too, since nested conditionals in them must still be
                // counted.
                bool handled_ok = directive(path, number, t, conds, out, err, depth, marker);
                // An error does not stop the loop, so one run can report several.
                ok = handled_ok && ok;
                if (marker)
                    write_line_marker(out, number + 1, path);
                else
                    out << "\n";
                continue;
            }
        }
        out << (active ? expand_line(line) : std::string()) << "\n";
    }
    if (!conds.empty()) {
        // When several conditionals are open, only the innermost one is reported.
        error(err, path, conds.back().line, "#ifdef or #ifndef without #endif");
        ok = false;
    }
    return ok;
}

bool WdlPreprocessor::directive(const std::string &path, int line, const std::string &text,
                                std::vector<Condition> &conds, std::ostream &out, std::ostream &err, int depth,
                                bool &emitted_marker) {
    std::size_t end = 1;
    while (end < text.size() && word_char(text[end])) ++end;
    std::string word = text.substr(1, end - 1);
    std::string rest = trim(text.substr(end));
    bool active = conds.empty() || (conds.back().parent_active && conds.back().taking);

    if (word == "ifdef" || word == "ifndef") {
        if (!is_word(rest)) {
            error(err, path, line, "#" + word + " needs one name");
            // The faulty conditional is still recorded so that its #endif finds a partner and does
            // not cause a second error.
            conds.push_back({active, false, false, line});
            return false;
        }
        bool defined = macros_.count(rest) != 0;
        conds.push_back({active, word == "ifdef" ? defined : !defined, false, line});
        return true;
    }
    if (word == "else" || word == "endif") {
        if (conds.empty()) {
            error(err, path, line, "#" + word + " without #ifdef or #ifndef");
            return false;
        }
        if (word == "endif") {
            conds.pop_back();
            return true;
        }
        if (conds.back().seen_else) {
            error(err, path, line, "a second #else");
            return false;
        }
        conds.back().seen_else = true;
        // This is harmless inside skipped text: the recorded parent_active stays false and keeps
        // both branches off.
        conds.back().taking = !conds.back().taking;
        return true;
    }
    // This test must come after the conditionals, which have to be followed even in skipped text.
    // Other directives there have no effect and cannot fail.
    if (!active) return true;
    if (word == "define") {
        std::size_t name_end = 0;
        while (name_end < rest.size() && word_char(rest[name_end])) ++name_end;
        // The name ends at the first character that is not part of a word. Macros have no
        // parameters, so "#define A(x) y" gives A the text "(x) y".
        std::string name = rest.substr(0, name_end);
        if (!is_word(name)) {
            error(err, path, line, "#define needs a name");
            return false;
        }
        // The text is stored without replacing anything in it, so macros it mentions may be
        // defined later.
        macros_[name] = trim(rest.substr(name_end));
        return true;
    }
    if (word == "undef") {
        if (!is_word(rest)) {
            error(err, path, line, "#undef needs one name");
            return false;
        }
        // Removing a name that is not defined is no error.
        macros_.erase(rest);
        return true;
    }
    // #include "file": found beside the including file.
    if (rest.size() < 2 || rest.front() != '"' || rest.find('"', 1) != rest.size() - 1) {
        // The second quote must be the last character, so a lone quote or anything after the
        // closing one ends up here.
        error(err, path, line, "#include needs a file name in double quotes");
        return false;
    }
    std::string name = rest.substr(1, rest.size() - 2);
    if (depth + 1 >= kMaxIncludeDepth) {
        error(err, path, line, "#include nested too deeply");
        return false;
    }
    // An include of "inc.wdl" in dir/m.wdl opens dir/inc.wdl; a name that starts with "/" is used
    // as it is.
    std::string included = !name.empty() && name[0] == '/' ? name : directory_of(path) + name;
    // Trying the file here lets the error name the including file and line, which process_file
    // does not know.
    std::ifstream probe(included);
    if (!probe) {
        error(err, path, line, "cannot open the include file \"" + name + "\"");
        return false;
    }
    probe.close();
    bool ok = process_file(included, out, err, depth + 1);
    // Set even when the included file had errors, because its lines have been written and the
    // numbering must be restored.
    emitted_marker = true;
    return ok;
}
