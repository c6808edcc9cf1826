// The user environment list and the workload checks of the texts it is
// made from.
#include "runmaster/run/users/user_environment.h"

#include <cstdlib>
#include <cstring>

#include "common/auto_login_handover.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/symbols/run_parameters.h"

namespace {

// Variables every local VU user gets, empty when the master has none.
const char *const kAlwaysPassed[] = {"VELM_ZRHOME",
                                     "TZ",
                                     "TERM",
                                     "TMPDIR",
                                     "QM_LOCALE",
                                     "SystemRoot",
                                     "SystemDrive",
                                     "windir",
                                     "ComSpec",
                                     "PATHEXT",
                                     "TMP",
                                     "TEMP",
                                     "OS",
                                     "NUMBER_OF_PROCESSORS",
                                     "PROCESSOR_ARCHITECTURE",
                                     "PROCESSOR_IDENTIFIER",
                                     "PROCESSOR_LEVEL",
                                     "PROCESSOR_REVISION"};
// Variables passed only when the master has them.
const char *const kPassedWhenSet[] = {"ORACLE_HOME", "TNS_ADMIN",       "SYBASE",    "TUXDIR",    "NLSPATH",
                                      "WSTYPE",      "WSDEVICE",        "WSNADDR",   "FIELDTBLS", "FLDTBLDIR",
                                      "FIELDTBLS32", "FLDTBLDIR32",     "VIEWFILES", "VIEWDIR",   "VIEWFILES32",
                                      "VIEWDIR32",   "NUT_ENV_LITERAL", "CLASSPATH"};

// Runs of separators yield no empty words, because a word is kept only when end lies past at. With
// tab as the separator, "a\t\tb" gives "a" and "b", and an empty text gives an empty list. A word
// at the very end sets at to size + 1, which ends the loop.
std::vector<std::string> split_words(const std::string &text, const char *separators) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(separators, at);
        if (end == std::string::npos) end = text.size();
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

}  // namespace

bool UserEnvironment::contains(const std::string &name) const {
    for (const UserEnvEntry &entry : entries_)
        if (entry.name == name) return true;
    return false;
}

// Replaces in place, so an entry keeps its position in the list and a name is never listed twice.
// An entry already marked fixed refuses even another fixed value.
bool UserEnvironment::set(const std::string &name, const std::string &value, bool fixed) {
    for (UserEnvEntry &entry : entries_)
        if (entry.name == name) {
            if (entry.fixed) return false;
            entry.value = value;
            entry.fixed = fixed;
            return true;
        }
    entries_.push_back({name, value, fixed});
    return true;
}

// A name repeated in the text is listed once: "A B A" gives two entries. A name the lookup does
// not find is still listed, with an empty value.
void UserEnvironment::make_base(const std::string &export_text, const EnvLookup &lookup) {
    entries_.clear();
    for (const std::string &name : split_words(export_text, " \t\n"))
        if (!contains(name)) {
            const char *value = lookup(name.c_str());
            entries_.push_back({name, value ? value : "", false});
        }
    // Entries are only appended after this point, so the first base_ entries stay the Export names
    // and a later reset can cut the list by length alone.
    base_ = entries_.size();
    has_base_ = true;
}

// Cuts the list back to its first base_ entries, so make_base must have run before. The size check
// also ensures that resize only ever shrinks the list.
void UserEnvironment::reset_to_base() {
    if (!has_base_) master_fatal_internal(1, 37);
    if (entries_.size() < base_) master_fatal_internal(1, 38);
    entries_.resize(base_);
}

// Returns before adding anything when there is no search path. Names already listed are left alone
// throughout, so an Export variable takes precedence over the entry made here. Name comparison is
// case-sensitive, which is why "Path" and "PATH" can stand side by side with the same value.
bool UserEnvironment::add_vu_variables(const EnvLookup &lookup) {
    const char *path = lookup("Path");
    if (!path) path = lookup("PATH");
    if (!path) return false;
    // "Path" is what the users of the original system read; on Linux the
    // search path is "PATH", so both are passed.
    if (!contains("Path")) entries_.push_back({"Path", path, false});
    if (!contains("PATH")) entries_.push_back({"PATH", path, false});
    for (const char *name : kAlwaysPassed)
        if (!contains(name)) {
            const char *value = lookup(name);
            entries_.push_back({name, value ? value : "", false});
        }
    // Unlike the loop above, an unset variable gets no entry at all, so a program can still tell
    // "unset" from "empty".
    for (const char *name : kPassedWhenSet)
        if (const char *value = lookup(name); value && !contains(name)) entries_.push_back({name, value, false});
    return true;
}

// The array ends at a null pointer, and a null array adds nothing. The name ends at the first '=',
// so "A=b=c" gives the name A and the value "b=c". Texts with no '=' or with an empty name are
// skipped.
void UserEnvironment::add_master_environment(char *const *environment) {
    for (char *const *entry = environment; entry && *entry; ++entry) {
        const char *eq = std::strchr(*entry, '=');
        if (!eq || eq == *entry) continue;
        std::string name(*entry, eq - *entry);
        if (!contains(name)) entries_.push_back({name, eq + 1, false});
    }
}

// Has to come before add_user_text: the fixed mark is what makes set() refuse a user entry of the
// same name. The index counts from 0, so index 0 is written as "1".
void UserEnvironment::add_run_identity(int user_index, long segment_key) {
    set("Strova_Uid", std::to_string(user_index + 1), true);
    set("Strova_Key", std::to_string(segment_key), true);
}

// Blanks do not separate entries here, so values may contain them: "A=1 2\tB=" gives A the value
// "1 2" and B an empty value. When a name occurs twice in the text, the later value wins.
void UserEnvironment::add_user_text(const std::string &text, const std::function<void(const std::string &)> &on_fixed) {
    for (const std::string &entry : split_words(text, "\t\n")) {
        const size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;  // refused when the workload was read
        const std::string name = entry.substr(0, eq);
        if (!set(name, entry.substr(eq + 1))) on_fixed(name);
    }
}

void UserEnvironment::add_auto_login(const std::string &logins) { set(AUTO_LOGIN_VARIABLE, logins); }

// Walks the list backwards. Every method that adds an entry first checks for its name, so no name
// appears twice and the order cannot change which value a program finds.
std::vector<std::string> UserEnvironment::vector() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) out.push_back(it->name + "=" + it->value);
    return out;
}

// Gives the same entries in the same order as vector(), so a trace can be compared with what the
// user received. This list is for printing only, as the masked value is not the one to log in
// with.
std::vector<std::string> UserEnvironment::traced_vector() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        out.push_back(it->name + "=" + (it->name == AUTO_LOGIN_VARIABLE ? AUTO_LOGIN_MASK : it->value));
    return out;
}

// The tab keeps the last option and the first environment entry apart: "A=1" and "B=2" become
// "A=1\tB=2" instead of the single entry "A=1B=2". A null argument counts as empty, and a doubled
// tab would do no harm since split_words drops empty words.
std::string script_host_user_text(const char *gui_options, const char *environment) {
    std::string text = gui_options ? gui_options : "";
    if (!text.empty() && text.back() != '\t') text += '\t';
    if (environment) text += environment;
    return text;
}

// An '=' anywhere refuses the whole text with one error, since Export takes names and not
// assignments. Otherwise the loop runs on after a failure, so every unset name is reported in one
// pass. The text must not be null.
int check_export_text(const char *text, const EnvLookup &lookup) {
    if (std::strchr(text, '=')) {
        workload_error(70, "environment variable");
        return 0;
    }
    int accepted = 1;
    for (const std::string &name : split_words(text, " \t\n"))
        if (!lookup(name.c_str())) {
            workload_error(71, name.c_str());
            accepted = 0;
        }
    return accepted;
}

// Splits at the same separators as add_user_text, so both see the same entries. "A=" is accepted,
// while "A" and "=x" are refused. Reading entry[0] is valid because split_words returns no empty
// words.
int check_user_environment_text(const char *text) {
    int accepted = 1;
    for (const std::string &entry : split_words(text, "\t\n"))
        if (entry.find('=') == std::string::npos || entry[0] == '=') {
            workload_error(73, entry.c_str());
            accepted = 0;
        }
    return accepted;
}

// The Export check looks names up with getenv, the same source child(0) later takes their values
// from.
void install_user_environment_checks() {
    set_export_check([](WdlSymbol *, const char *text) { return check_export_text(text, ::getenv); });
    set_user_environment_check([](const char *, const char *text) { return check_user_environment_text(text); });
}
