// The launch file's record reader. A record is a letter, fields each
// introduced by ";", and a run of CR and LF characters; the last field of a
// record runs to the end of its line. Every field is held to the width of
// the buffer the setting has, so an overlong field is refused by name.
#include "runmaster/workload/launchfile/launch_records.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/csv/option_files.h"
#include "runmaster/workload/launchfile/launch_folders.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/diagnostics/master_setting_table.h"

namespace {

// Longest texts the settings hold: paths and other texts 259 bytes, uids
// and names 40, script ids 260.
constexpr std::size_t kPathMax = 259;
// The limits count bytes and are inclusive: check_width refuses a text of 41 bytes here, not one
// of 40.
constexpr std::size_t kUidMax = 40;
constexpr std::size_t kScriptIdMax = 260;
// The highest rate a "u" record may give; the lowest is 0, which leaves resource monitoring off.
constexpr int kLongestAcctUpdateRate = 32767;

// Set when reading starts and kept afterwards, because finish_launch_file and the error messages
// still name the file.
std::string file_path;
// Letters of the records that were accepted, with upper and lower case kept apart.
// finish_launch_file uses it to find missing required records.
std::map<char, bool> seen;
// Stays zeroed unless a configuration file was read.
struct stat config_status;
// Outlives reset_launch_file_state, so the plug-in is loaded at most once successfully in a
// process.
void *vhost_plugin = nullptr;

// One record: its letter and the text after it.
struct Record {
    char letter = 0;
    std::string rest;
    int number = 0;  // 1-based, for the messages
};

// The next record: bytes up to a CR or LF, then the run of line ends is
// passed over. False at the end of the file.
bool next_record(std::FILE *file, Record &r) {
    // Line ends are skipped before a record, so the LF of a CR LF pair and blank lines do not make
    // records of their own.
    int c = std::fgetc(file);
    while (c == '\r' || c == '\n') c = std::fgetc(file);
    // Tested before the text is read, so a last record without a line end is still returned; the
    // end of the file shows on the next call.
    if (c == EOF) return false;
    r.letter = static_cast<char>(c);
    r.rest.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\r' && c != '\n') r.rest.push_back(static_cast<char>(c));
    // Counts records and not lines, so blank lines are left out of the number in the messages. The
    // caller has to pass the same Record each time.
    ++r.number;
    return true;
}

// The record's fields: the text after the letter split at every ";". A
// record whose letter is not followed by ";" has no fields.
std::vector<std::string> pieces_of(const std::string &rest) {
    // Empty fields are kept: ";a;;b" gives "a", "" and "b", and a lone ";" gives one empty field.
    std::vector<std::string> pieces;
    if (rest.empty() || rest[0] != ';') return pieces;
    std::size_t at = 1;
    for (;;) {
        std::size_t semi = rest.find(';', at);
        if (semi == std::string::npos) {
            pieces.push_back(rest.substr(at));
            return pieces;
        }
        pieces.push_back(rest.substr(at, semi - at));
        at = semi + 1;
    }
}

// Joins the pieces from index last on into one field: the last field of a
// record runs to the end of the line.
void join_tail(std::vector<std::string> &pieces, std::size_t last) {
    // With the pieces a, b, c, d and last 1 the result is "a" and "b;c;d". Putting the semicolons
    // back lets the last field contain them.
    if (pieces.size() <= last + 1) return;
    for (std::size_t i = last + 1; i < pieces.size(); ++i) pieces[last] += ";" + pieces[i];
    pieces.resize(last + 1);
}

// A decimal number with optional spaces around it; *tail (when given) gets
// whatever follows the number instead of that being an error.
bool parse_number(const std::string &text, long long &value, std::string *tail = nullptr) {
    const char *p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    // strtoll returns 0 for a text without digits and skips more kinds of white space than this
    // format allows, so a digit, or a sign followed by a digit, is required first.
    if (!(std::isdigit(static_cast<unsigned char>(*p)) ||
          ((*p == '-' || *p == '+') && std::isdigit(static_cast<unsigned char>(p[1])))))
        return false;
    errno = 0;
    char *end = nullptr;
    value = std::strtoll(p, &end, 10);
    // A number too large for the type still counts as readable and becomes the nearest limit, so
    // the caller's range check or clamp decides about it.
    if (errno == ERANGE) value = value < 0 ? LLONG_MIN : LLONG_MAX;
    // With a tail the spaces after the number are not skipped: "0 " gives the tail " ", which
    // computer_list_record relies on.
    if (tail != nullptr) {
        *tail = end;
        return true;
    }
    while (*end == ' ' || *end == '\t') ++end;
    return *end == '\0';
}

// Saturates where a plain cast would change the value: 3000000000 becomes 2147483647.
int clamp_int(long long v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v)); }

// Fatal error 197 for a field longer than its setting holds.
void check_width(const Record &r, std::size_t field, const std::string &text, std::size_t width) {
    // The field index starts at 0 in the code and at 1 in the message.
    if (text.size() > width)
        master_fatal_user(197, file_path.c_str(), static_cast<int>(field + 1), r.letter, static_cast<int>(text.size()),
                          static_cast<int>(width));
}

// The record's fields, all of them there or the short-record error.
std::vector<std::string> fields_of(const Record &r, std::size_t count, int short_error) {
    std::vector<std::string> f = pieces_of(r.rest);
    if (f.size() < count) master_fatal_user(short_error, file_path.c_str(), r.number);
    // Surplus fields are not an error: with count 2, "L;a;b;c" gives "a" and "b;c". The result has
    // exactly count entries, so callers may index up to count - 1. The count must be at least 1.
    join_tail(f, count - 1);
    return f;
}

void check_paths(const Record &r, const std::vector<std::string> &f) {
    for (std::size_t i = 0; i < f.size(); ++i) check_width(r, i, f[i], kPathMax);
}

// One trailing backslash (or slash) removed.
std::string without_trailing_separator(std::string path) {
    // Removes a single separator: "res//" becomes "res/", which check_run_path then refuses
    // because its last component is empty.
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// The components of a path, split at both separators.
std::vector<std::string> components_of(const std::string &path) {
    // Starts with one empty part, so the result is never empty and back() can be used. "/a" gives
    // "" and "a", and "a/" gives "a" and "".
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (c == '/' || c == '\\')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

// A test log or results folder of an "L" or "R" record is where the run
// writes, and a results folder's parent holds its agent-log and attached-
// files folders. A path from the root is the host's to choose; a relative
// one starts in the run folder and may not climb out of it (fatal error
// 198). Its last component must name the file or folder (fatal error 199):
// not empty, "." or "..", so the folder beside it is the one that holds it.
void check_run_path(const Record &r, std::size_t field, const std::string &path) {
    const std::vector<std::string> parts = components_of(path);
    const std::string &last = parts.back();
    if (last.empty() || last == "." || last == "..")
        master_fatal_user(199, file_path.c_str(), r.number, static_cast<int>(field + 1), r.letter, path.c_str());
    if (path[0] == '/') return;
    // Whole components are compared, so "logs/../x" is refused while "a..b/x" passes. A path from
    // the root has already returned above, even with ".." in it.
    for (const std::string &part : parts)
        if (part == "..")
            master_fatal_user(198, file_path.c_str(), r.number, static_cast<int>(field + 1), r.letter, path.c_str());
}

// A number field of a settings record: unreadable or out of range is the
// record's error.
int number_field(const Record &r, const std::string &text, long long low, long long high, int error) {
    long long v = 0;
    // The value is compared only once it has been read. The callers keep low and high within int,
    // which is what makes the cast below exact.
    if (!parse_number(text, v) || v < low || v > high) master_fatal_user(error, file_path.c_str(), r.number);
    return static_cast<int>(v);
}

void read_file_and_count(const Record &r, int error, std::string &file, int &count) {
    std::vector<std::string> f = fields_of(r, 2, error);
    check_width(r, 0, f[0], kPathMax);
    file = f[0];
    // Extra semicolons end up in the count: "file;3;4" leaves "3;4", which is not a number and
    // raises the same error as a short record.
    count = number_field(r, f[1], 0, INT_MAX, error);
}

void source_record(const Record &r) {
    std::vector<std::string> f = fields_of(r, 6, 55);
    // The widths belong to the six fields by position, so a change in the field order must be made
    // here as well.
    const std::size_t widths[] = {kUidMax, kPathMax, kUidMax, kUidMax, kPathMax, kPathMax};
    for (std::size_t i = 0; i < 6; ++i) check_width(r, i, f[i], widths[i]);
    long long kind = 0;
    if (!parse_number(f[5], kind)) master_fatal_user(55, file_path.c_str(), r.number);
    // The first field is the key, and a second record with the same key is fatal instead of
    // replacing the first.
    if (find_source(f[0]) != nullptr) master_fatal_user(137, f[0].c_str());
    add_source(f[0], f[1], f[2], f[3], f[4], clamp_int(kind), "");
}

void compiled_output_record(const Record &r) {
    // The number of fields depends on the third one, so the record is split here by hand and
    // joined only when that count is known.
    std::vector<std::string> f = pieces_of(r.rest);
    if (f.size() < 3) master_fatal_user(156, file_path.c_str(), r.number);
    check_width(r, 0, f[0], kUidMax);
    check_width(r, 1, f[1], kScriptIdMax);
    long long n = 0;
    if (!parse_number(f[2], n)) master_fatal_user(156, file_path.c_str(), r.number);
    if (n < 1) master_fatal_user(158, f[0].c_str(), f[1].c_str(), clamp_int(n));
    // The message gives the first output that is missing: a count of 2 with one output has 4
    // fields where 5 are needed, and reports position 4 - 3 + 1 = 2.
    if (f.size() < 3 + static_cast<std::size_t>(n) || n > INT_MAX)
        master_fatal_user(159, f[0].c_str(), f[1].c_str(), static_cast<int>(f.size() > 3 ? f.size() - 3 : 0) + 1);
    // The last counted output takes the rest of the line: with a count of 2, "a;b;c" becomes "a"
    // and "b;c".
    join_tail(f, 2 + static_cast<std::size_t>(n));
    std::vector<std::string> outputs(f.begin() + 3, f.end());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].empty()) master_fatal_user(159, f[0].c_str(), f[1].c_str(), static_cast<int>(i) + 1);
        check_width(r, 3 + i, outputs[i], kPathMax);
    }
    // The key is the pair of the first two fields, so either of them may occur again with a
    // different partner.
    if (find_compiled_output_set(f[0], f[1]) != nullptr) master_fatal_user(160, f[0].c_str(), f[1].c_str());
    add_compiled_output_set(f[0], f[1], std::move(outputs));
}

void computer_list_record(const Record &r) {
    std::vector<std::string> f = pieces_of(r.rest);
    if (f.size() < 2) master_fatal_user(129, file_path.c_str(), r.number);
    check_width(r, 0, f[0], kUidMax);
    long long n = 0;
    std::string tail;
    // The tail is taken separately because what may follow the count depends on its value, and the
    // two cases have different errors.
    if (!parse_number(f[1], n, &tail)) master_fatal_user(129, file_path.c_str(), r.number);
    if (n < 0) master_fatal_user(163, f[0].c_str(), clamp_int(n));
    if (find_computer_list(f[0]) != nullptr) master_fatal_user(164, f[0].c_str());
    // After a count of 0 nothing may follow, not even a space. After a larger count, spaces and
    // tabs are accepted.
    if (n == 0) {
        if (!tail.empty() || f.size() > 2) master_fatal_user(171, f[0].c_str());
    } else if (!tail.empty() && tail.find_first_not_of(" \t") != std::string::npos) {
        master_fatal_user(129, file_path.c_str(), r.number);
    }
    // Reports the first missing name: a count of 3 with two names has 4 fields where 5 are needed,
    // and gives position 4 - 2 + 1 = 3.
    if (n > INT_MAX || f.size() < 2 + static_cast<std::size_t>(n))
        master_fatal_user(165, f[0].c_str(), static_cast<int>(f.size() > 2 ? f.size() - 2 : 0) + 1);
    join_tail(f, 1 + static_cast<std::size_t>(n));
    // For a count of 0 there are exactly two fields, so the names stay empty and an empty list is
    // still added.
    std::vector<std::string> names(f.begin() + 2, f.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) master_fatal_user(165, f[0].c_str(), static_cast<int>(i) + 1);
        // Has its own check in place of check_width, so that the message can show the list and the
        // name.
        if (names[i].size() > kUidMax)
            master_fatal_user(166, f[0].c_str(), names[i].c_str(), static_cast<int>(names[i].size()),
                              static_cast<int>(kUidMax));
    }
    add_computer_list(f[0], std::move(names));
}

void computer_alias_record(const Record &r) {
    std::vector<std::string> f = fields_of(r, 2, 52);
    check_width(r, 0, f[0], kUidMax);
    check_width(r, 1, f[1], kPathMax);
    // Both the name and the address have to be new; for a repeated address the message also gives
    // the alias that holds it.
    if (find_computer_alias(f[0]) != nullptr) master_fatal_user(53, f[0].c_str());
    if (const ComputerAlias *other = find_computer_alias_by_address(f[1]))
        master_fatal_user(54, f[0].c_str(), f[1].c_str(), other->name.c_str());
    add_computer_alias(f[0], f[1]);
}

// Loads the virtual host control plug-in of the install root once. The
// plug-in's file name follows this system's shared-library naming.
void load_vhost_plugin() {
    // A later virtual host record finds the handle set and returns at once.
    if (vhost_plugin != nullptr) return;
    const char *root = std::getenv("VELM_ZRHOME");
    std::string module = std::string(root != nullptr ? root : ".") + "/vmctl.so";
    // Asked before loading so that an absent file has its own error, apart from a file that is
    // there but cannot be loaded.
    if (access(module.c_str(), F_OK) != 0) master_fatal_internal(1, 503, module.c_str());
    // RTLD_NOW resolves the plug-in's symbols here, so an unresolved function fails during the
    // launch and not at its first call. RTLD_GLOBAL offers its symbols to libraries loaded later.
    void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        // dlerror clears its message when called, so the text is fetched once and kept.
        const char *why = dlerror();
        master_fatal_internal(1, 504, module.c_str(), why != nullptr ? why : "");
    }
    if (dlsym(handle, "VHI__entry") == nullptr) {
        dlclose(handle);
        master_fatal_internal(1, 505, module.c_str(), -1, 0, 0, "no entry point VHI__entry");
    }
    // Stored after the entry point was found, so a handle that is set belongs to a plug-in that
    // has one.
    vhost_plugin = handle;
}

std::string trimmed(const std::string &s) {
    std::size_t b = s.find_first_not_of(" \t\r\n\f\v");
    // A text of white space alone has no first character to keep and gives an empty string.
    if (b == std::string::npos) return std::string();
    std::size_t e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

void virtual_host_record(const Record &r) {
    std::vector<std::string> f = fields_of(r, 2, 193);
    load_vhost_plugin();
    ComputerAlias *alias = find_computer_alias(f[0]);
    // The alias has to exist already, so its "c" record must stand earlier in the file than the
    // "V" record.
    if (alias == nullptr) master_fatal_user(194, f[0].c_str());
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        std::size_t semi = f[1].find(';', at);
        // fields_of left the remaining semicolons in the second field, and they are split again
        // here: "V;pc;a;b;c;d" gives "pc" and "a;b;c;d", and then four parts without surrounding
        // white space.
        parts.push_back(trimmed(f[1].substr(at, semi == std::string::npos ? semi : semi - at)));
        if (semi == std::string::npos) break;
        at = semi + 1;
    }
    if (parts.size() != 4) master_fatal_user(195, f[0].c_str(), f[1].c_str(), static_cast<int>(parts.size()));
    for (std::size_t i = 0; i < 4; ++i) check_width(r, 1, parts[i], kPathMax);
    // No two aliases may share the first two parts, compared without regard to case. Aliases with
    // an empty first part have no virtual host and are passed over. The alias itself is left out
    // by address, so a second "V" record for it replaces its values.
    for (const ComputerAlias &other : computer_aliases())
        if (&other != alias && !other.vhost_field[0].empty() &&
            strcasecmp(other.vhost_field[0].c_str(), parts[0].c_str()) == 0 &&
            strcasecmp(other.vhost_field[1].c_str(), parts[1].c_str()) == 0)
            master_fatal_user(196, f[0].c_str(), other.name.c_str(), parts[0].c_str(), parts[1].c_str());
    for (std::size_t i = 0; i < 4; ++i) alias->vhost_field[i] = parts[i];
}

// Runs the handler for one letter, which checks the fields and stores them in the shared settings.
// The code depends on the master_fatal functions not returning, since the lines after a failed
// check use the values as valid.
void read_record(const Record &r) {
    LaunchSettings &s = launch_settings();
    switch (r.letter) {
    case 'L':
    case 'l': {
        std::vector<std::string> f = fields_of(r, 2, 50);
        check_paths(r, f);
        check_run_path(r, 0, f[0]);
        // Checked in the form in which it is stored, so "results/" counts as "results" and not as
        // a path with an empty last component.
        check_run_path(r, 1, without_trailing_separator(f[1]));
        s.masterlogfile_path = f[0];
        s.userlogdir_path = without_trailing_separator(f[1]);
        // An "R" record may come before this one, and its local paths must then stay in force.
        // With the test in place local relocation wins in either order.
        if (!s.local_relocation) {
            s.test_log_path = s.masterlogfile_path;
            s.results_dir = s.userlogdir_path;
        }
        break;
    }
    case 'R': {
        std::vector<std::string> f = fields_of(r, 2, 191);
        check_paths(r, f);
        check_run_path(r, 0, f[0]);
        check_run_path(r, 1, without_trailing_separator(f[1]));
        s.local_masterlogfile_path = f[0];
        s.local_userlogdir_path = without_trailing_separator(f[1]);
        s.local_relocation = true;
        // Overrides what an earlier "L" or "l" record chose, while that record's own paths stay in
        // userlogdir_path and masterlogfile_path.
        s.results_dir = s.local_userlogdir_path;
        s.test_log_path = s.local_masterlogfile_path;
        // The presence of the setting is enough; its value is not looked at.
        if (master_setting_value(MasterSetting::ZR_MASTER_KEEP_TMP_RESULTS) != nullptr) {
            s.keep_local = true;
            master_debug("%s set, retaining local results\n", "ZR_MASTER_KEEP_TMP_RESULTS");
        }
        break;
    }
    case 'b': {
        std::vector<std::string> f = fields_of(r, 3, 56);
        check_paths(r, f);
        s.build_name = f[0];
        s.folder_name = f[1];
        s.log_name = f[2];
        break;
    }
    case 'p': {
        std::vector<std::string> f = fields_of(r, 5, 136);
        check_paths(r, f);
        s.project_path = f[0];
        // Keeps the folder above the one given: "/p/store/" is stored as "/p".
        s.testdatastore_path = parent_directory(f[1]);
        s.qms_scripts_path = f[2];
        s.qms_datapools_path = f[3];
        s.scriptdatastore_path = f[4];
        break;
    }
    case 'I': {
        std::vector<std::string> f = fields_of(r, 1, 132);
        check_width(r, 0, f[0], kPathMax);
        s.suite_uid = f[0];
        break;
    }
    case 'A': s.config_processing = number_field(r, fields_of(r, 1, 157)[0], 0, 1, 157); break;
    case 'Q': s.pcq_code_coverage = number_field(r, fields_of(r, 1, 133)[0], 0, 2, 133); break;
    case 'u': s.acct_update_rate = number_field(r, fields_of(r, 1, 58)[0], 0, kLongestAcctUpdateRate, 58); break;
    // This and the next two records pair a file with a count, and a count of 0 makes
    // finish_launch_file leave the file unread.
    case 'o': read_file_and_count(r, 130, s.options_file, s.options_count); break;
    case 'T': read_file_and_count(r, 184, s.tool_options_file, s.tool_options_count); break;
    case 'f': read_file_and_count(r, 128, s.config_file, s.config_count); break;
    case 's': source_record(r); break;
    case 'O': compiled_output_record(r); break;
    case 'C': computer_list_record(r); break;
    case 'c': computer_alias_record(r); break;
    case 'V': virtual_host_record(r); break;
    case 'g': {
        std::vector<std::string> f = fields_of(r, 7, 142);
        check_paths(r, f);
        for (int i = 0; i < 7; ++i) s.gui_field[i] = f[static_cast<std::size_t>(i)];
        break;
    }
    // This letter has its own error, apart from an unknown one. There is no break because the call
    // does not return.
    case 'r': master_fatal_user(57, file_path.c_str(), r.number);
    default: master_fatal_user(59, file_path.c_str(), r.letter, static_cast<unsigned char>(r.letter));
    }
    // Reached after the handler has finished, so a refused record is not marked as seen.
    seen[r.letter] = true;
}

void dump_setting(const char *name, const std::string &value) { master_debug("\t%s=%s\n", name, value.c_str()); }
void dump_setting(const char *name, int value) { master_debug("\t%s=%d\n", name, value); }

// Written once the required records are known to be there and before the named files are read, so
// the settings are in the debug output even when one of those files fails.
void dump_settings() {
    const LaunchSettings &s = launch_settings();
    master_debug("launch file %s:\n", file_path.c_str());
    dump_setting("masterlogfile_path", s.masterlogfile_path);
    dump_setting("userlogdir_path", s.userlogdir_path);
    if (!s.local_masterlogfile_path.empty()) dump_setting("local_masterlogfile_path", s.local_masterlogfile_path);
    if (!s.local_userlogdir_path.empty()) dump_setting("local_userlogdir_path", s.local_userlogdir_path);
    dump_setting("build_name", s.build_name);
    dump_setting("folder_name", s.folder_name);
    dump_setting("log_name", s.log_name);
    dump_setting("project_path", s.project_path);
    dump_setting("testdatastore_path", s.testdatastore_path);
    dump_setting("qms_scripts_path", s.qms_scripts_path);
    dump_setting("qms_datapools_path", s.qms_datapools_path);
    dump_setting("scriptdatastore_path", s.scriptdatastore_path);
    dump_setting("suite_uid", s.suite_uid);
    dump_setting("config_processing", s.config_processing);
    dump_setting("pcq_code_coverage", s.pcq_code_coverage);
    dump_setting("acct_update_rate", s.acct_update_rate);
    dump_setting("options_count", s.options_count);
    if (s.options_count != 0) dump_setting("options_file", s.options_file);
    dump_setting("tool_options_count", s.tool_options_count);
    if (s.tool_options_count != 0) dump_setting("tool_options_file", s.tool_options_file);
    dump_setting("config_count", s.config_count);
    if (s.config_count != 0) dump_setting("config_file", s.config_file);
    for (int i = 0; i < 7; ++i) {
        std::string name = "gui_field" + std::to_string(i + 1);
        dump_setting(name.c_str(), s.gui_field[i]);
    }
    dump_setting("log_events", s.log_events ? 1 : 0);
    dump_setting("log_to_file", s.log_to_file ? 1 : 0);
    dump_setting("local_relocation", s.local_relocation ? 1 : 0);
    dump_setting("keep_local", s.keep_local ? 1 : 0);
    dump_setting("results_dir", s.results_dir);
    dump_setting("test_log_path", s.test_log_path);
}

}  // namespace

std::FILE *open_launch_stream(const char *path) {
    // The "e" opens the file close-on-exec, so programs started by the run do not inherit it. The
    // "b" keeps the bytes as they are.
    std::FILE *file = std::fopen(path, "rbe");
    if (file == nullptr) master_fatal_system(1, 135, path);
    master_debug("opened launch file: %s\n", path);
    int first = std::fgetc(file);
    if (first == EOF) {
        // Closed before the error is raised, since control does not come back here.
        std::fclose(file);
        master_fatal_user(48, path);
    }
    // The byte is put back because it is also the letter of the first record, which next_record
    // has to read.
    std::ungetc(first, file);
    LaunchSettings &s = launch_settings();
    if (first == 'L') {
        s.log_events = true;
        s.log_to_file = true;
    } else if (first == 'l') {
        s.log_events = true;
    } else {
        std::fclose(file);
        master_fatal_user(49, path, first);
    }
    return file;
}

void read_launch_records(std::FILE *file, const char *path) {
    file_path = path != nullptr ? path : "";
    char here[PATH_MAX];
    // If the current folder cannot be determined, the run folder is left empty and reading goes
    // on.
    launch_settings().run_folder = getcwd(here, sizeof here) != nullptr ? here : "";
    const char *rate = master_setting_value(MasterSetting::ZR_MASTER_ACCT_UPDATE_RATE);
    // Set before the records are read so that a "u" record overrides it. A text that is not a
    // number counts as 0.
    launch_settings().acct_update_rate = rate != nullptr ? std::atoi(rate) : 0;
    // Declared outside the loop because it carries the record number from one call to the next.
    Record r;
    while (next_record(file, r)) read_record(r);
}

void finish_launch_file() {
    // The first missing letter ends the run, so a file without all three reports error 144. "L" or
    // "l" needs no test here, as open_launch_stream accepts no other first byte.
    if (!launch_record_seen('I')) master_fatal_user(144, file_path.c_str());
    if (!launch_record_seen('p')) master_fatal_user(145, file_path.c_str());
    if (!launch_record_seen('b')) master_fatal_user(146, file_path.c_str());
    dump_settings();
    LaunchSettings &s = launch_settings();
    if (s.options_count != 0) read_test_script_options(s.options_file, s.options_count);
    if (s.tool_options_count != 0) read_tool_options(s.tool_options_file, s.tool_options_count);
    if (s.config_count != 0) {
        read_configurations(s.config_file, s.config_count);
        // Taken after the configurations are read, for config_file_status to hand out later.
        if (stat(s.config_file.c_str(), &config_status) != 0) master_fatal_system(1, 325, s.config_file.c_str());
    }
    if (s.local_relocation) {
        // Side 1 selects the local results directory. The folder is built and kept from here on,
        // which works because the records have been read by now.
        const std::string &dir = agent_logfiles_dir(1);
        master_debug("creating temp local agentlogfile dir: %s\n", dir.c_str());
        // A folder left from before is accepted. mkdir makes one level, so the parent of the
        // results directory must already exist.
        if (mkdir(dir.c_str(), 0750) != 0 && errno != EEXIST) master_fatal_system(1, 353, dir.c_str());
        // Set only when the folder is there.
        s.local_side_made = true;
    }
}

const struct stat &config_file_status() { return config_status; }

void *vhost_plugin_handle() { return vhost_plugin; }

bool launch_record_seen(char letter) {
    // Uses find because indexing the map would add an entry for a letter that was merely asked
    // about.
    auto it = seen.find(letter);
    return it != seen.end() && it->second;
}

const std::string &launch_file_path() { return file_path; }

void reset_launch_file_state() {
    file_path.clear();
    seen.clear();
    config_status = {};
    // The kept folders come from the previous launch file's settings and would otherwise be
    // returned for the next one. The launch settings themselves are not reset here.
    reset_launch_folders();
}
