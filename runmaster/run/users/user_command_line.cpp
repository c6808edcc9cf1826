// The user command line: the fixed options, the random-stream options, the
// adapter entries and the per-line options (one pair per option for a user
// with one line, one comma-joined element per option for several lines).
#include "runmaster/run/users/user_command_line.h"

#include <cstring>

#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/schedule/schedule_tree.h"

namespace {

using Text = std::optional<std::string>;

// How a per-line option finds its value in a line (and, for some, in the
// user's own assignment), and what a line without it contributes when
// several lines are joined.
struct LineOption {
    const char *letter;
    Text (*of_line)(const UserLineView &);
    Text (*of_user)(const UserCommandView &);  // null: the line only
    const char *multi_default;                 // null: the line name
    bool joined;                               // the value follows the letter in one element
};

Text number_text(const std::optional<long> &n) { return n ? Text(std::to_string(*n)) : Text(); }

// "-l": the first name that is set, in the order 2, 1, 3, 5, 4, 6 for a
// user with one line and 1 to 6 for each of several lines.
// An empty name (the null server a launched suite assigns) still gives
// the line its device type but cannot name it: the player reads "-l" ""
// as no line at all, so the next name, or the line's own, is used.
Text line_name_for(const UserLineView &line, bool single) {
    // Indexes count from 0. With names[0] "npi" and names[1] "xserver" set, a single line is
    // called xserver, while the same line among several is called npi.
    static const int single_order[6] = {1, 0, 2, 4, 3, 5};
    for (int k = 0; k < 6; ++k) {
        const Text &name = line.names[single ? single_order[k] : k];
        if (name && !name->empty()) return name;
    }
    // This fallback lets add_line_options dereference the result without a check; line_view gives
    // even an unnamed line an empty string.
    return line.name;
}

// The order of the entries in these tables, and of the loops over them, is the order of the
// options on the command line.
const LineOption kDeviceOptions[] = {
    {"-D", [](const UserLineView &l) { return l.device_type; }, nullptr, "TTY", false},
    {"-A", [](const UserLineView &l) { return l.device_args; }, nullptr, "", false},
};
// The three numeric options are joined to their letter for a single line, as in "-b19200", while
// "-p" and its value stay two elements.
const LineOption kLineSettingOptions[] = {
    {"-p", [](const UserLineView &l) { return l.parity; }, nullptr, "NONE", false},
    {"-b", [](const UserLineView &l) { return number_text(l.baud); }, nullptr, "9600", true},
    {"-s", [](const UserLineView &l) { return number_text(l.stop_bits); }, nullptr, "1", true},
    {"-c", [](const UserLineView &l) { return number_text(l.char_size); }, nullptr, "8", true},
};
// Kept in a table of its own so that per_line_levels can switch both off together.
const LineOption kLevelOptions[] = {
    {"-L", [](const UserLineView &l) { return l.log_level; }, [](const UserCommandView &u) { return u.log_level; },
     "TIMEOUT", false},
    {"-R", [](const UserLineView &l) { return l.record_level; },
     [](const UserCommandView &u) { return u.record_level; }, "ESSENTIAL", false},
};
const LineOption kTrailingOptions[] = {
    {"-X", [](const UserLineView &l) { return l.vu_env_vars; }, [](const UserCommandView &u) { return u.vu_env_vars; },
     "", false},
    {"-f", [](const UserLineView &l) { return l.flow_control; }, nullptr, "NONE", false},
    {"-m", [](const UserLineView &l) { return l.modem_control; }, nullptr, "ON", false},
};
// Stands alone because a script-host user never gets it, even with adapter entries.
const LineOption kEmulationOption = {"-E", [](const UserLineView &l) { return l.emulation; },
                                     [](const UserCommandView &u) { return u.emulation; }, "NONE", false};

void add_pair(std::vector<std::string> &argv, const char *letter, const Text &value, bool joined) {
    // Only an unset value drops the option; a value set to an empty string still adds the letter
    // and an empty element.
    if (!value) return;
    if (joined) {
        argv.push_back(std::string(letter) + *value);
    } else {
        argv.push_back(letter);
        argv.push_back(*value);
    }
}

void add_line_option(std::vector<std::string> &argv, const LineOption &option, const UserCommandView &user) {
    const Text user_value = option.of_user ? option.of_user(user) : Text();
    // With one line the line's own value wins over the user's, and if neither is set the option is
    // left out; multi_default plays no part here.
    if (user.lines.size() == 1) {
        Text value = option.of_line(user.lines[0]);
        add_pair(argv, option.letter, value ? value : user_value, option.joined);
        return;
    }
    // A user value alone is enough to add the element, since it then applies to each line that has
    // no value of its own.
    bool any = bool(user_value);
    std::string joined = option.letter;
    for (size_t i = 0; i < user.lines.size(); ++i) {
        const Text value = option.of_line(user.lines[i]);
        any = any || bool(value);
        if (i) joined += ",";
        // Values are matched to lines by their position, so a line without one must still fill its
        // place. Bauds of unset and 300 give "-b9600,300"; device arguments of unset and "a1" give
        // "-A,a1".
        joined += value ? *value : user_value ? *user_value : option.multi_default;
    }
    if (any) argv.push_back(joined);
}

void add_line_options(std::vector<std::string> &argv, const UserCommandSettings &settings,
                      const UserCommandView &user) {
    // Without lines the user's own level, emulation and "-X" values are not passed either, and the
    // code below may rely on lines[0].
    if (user.lines.empty()) return;
    const bool single = user.lines.size() == 1;
    if (single) {
        argv.push_back("-l");
        argv.push_back(*line_name_for(user.lines[0], true));
    } else {
        std::string joined = "-l";
        for (size_t i = 0; i < user.lines.size(); ++i) joined += (i ? "," : "") + *line_name_for(user.lines[i], false);
        argv.push_back(joined);
    }
    for (const LineOption &option : kDeviceOptions) add_line_option(argv, option, user);
    // A script-host user without adapter entries gets only the name, "-D" and "-A"; adapter
    // entries bring in the settings, levels and trailing options too.
    if (user.script_host && user.adapter_entries.empty()) return;
    for (const LineOption &option : kLineSettingOptions) add_line_option(argv, option, user);
    if (settings.per_line_levels)
        for (const LineOption &option : kLevelOptions) add_line_option(argv, option, user);
    for (const LineOption &option : kTrailingOptions) add_line_option(argv, option, user);
    if (!user.script_host) add_line_option(argv, kEmulationOption, user);
}

bool sql_line(const UserLineView &line) {
    return line.device_type && (*line.device_type == "SQLDB" || *line.device_type == "SERVER");
}

}  // namespace

std::vector<std::string> build_user_argv(const UserCommandSettings &settings, const UserCommandView &user) {
    const bool vu = !user.script_host;
    std::vector<std::string> argv;
    argv.push_back(vu ? "VUi" : "TSEE");
    argv.push_back("-d");
    argv.push_back(settings.results_dir);
    if (vu) {
        // Integer arithmetic that multiplies first: 50 gives 100 / 3 = 33, while dividing first
        // would give 16 * 2 = 32.
        argv.push_back("-t" + std::to_string(settings.start_time * 2 / 3));
        // user_view stores 0 for a size that was not set, so anything below 1 falls back to the
        // general receive buffer size.
        argv.push_back("-B" + std::to_string(user.buf_sizes >= 1 ? user.buf_sizes : settings.recv_buf_size));
    }
    if (settings.redirect_user_io) argv.push_back("-r");
    if (settings.quiet_mode) argv.push_back("-q");
    if (settings.zap_mode) argv.push_back("-z");
    if (settings.task_ts_init) argv.push_back("-T");
    if (vu && settings.ip_aliasing) argv.push_back("-I");
    if (vu && settings.vu_compatible != "5.1") {
        argv.push_back("-C");
        argv.push_back(settings.vu_compatible);
    }
    // The flags are passed as two elements and the seed as one, for example "-G", "I", "-S77";
    // either is left out when unset.
    add_pair(argv, "-G", user.rand_flags, false);
    add_pair(argv, "-S", number_text(user.rand_seeds), true);
    for (const std::string &entry : user.adapter_entries) {
        argv.push_back("-e");
        argv.push_back(entry);
    }
    add_line_options(argv, settings, user);
    return argv;
}

bool user_has_only_sql_lines(const UserCommandView &user) {
    // Without this check a user with no lines would pass the loop and count as having only SQL
    // lines.
    if (user.lines.empty()) return false;
    for (const UserLineView &line : user.lines)
        if (!sql_line(line)) return false;
    return true;
}

std::string user_emulation_directory(const UserCommandView &user, bool use_stat_for_sql) {
    if (user.lines.empty()) return "NO_EMUL";
    // One SQL line anywhere is enough to choose the directory, and it is looked for before any
    // emulation, so a SERVER line with VT100 still gives CS/DYNA.
    for (const UserLineView &line : user.lines)
        if (sql_line(line)) return use_stat_for_sql ? "CS/STAT" : "CS/DYNA";
    // Only the first line's emulation counts, with the user's as the fallback when it is unset. A
    // line that says NONE therefore hides a user's VT100 and gives NO_EMUL.
    Text emulation = user.lines[0].emulation ? user.lines[0].emulation : user.emulation;
    if (!emulation || *emulation == "NONE") return "NO_EMUL";
    std::string name = *emulation;
    const size_t last = name.rfind('_');
    // Removes the suffix only at the very end: VT100_ATTR becomes VT100. The last return catches
    // what this can leave behind, as NONE_ATTR becomes NONE and _ATTR becomes empty.
    if (last != std::string::npos && name.compare(last, std::string::npos, "_ATTR") == 0) name.erase(last);
    return name == "NONE" || name.empty() ? "NO_EMUL" : name;
}

std::string user_program_path(const std::string &vubin_dir, const UserCommandView &user, bool use_stat_for_sql) {
    if (user.script_host) return vubin_dir + "/scripthost";
    return vubin_dir + "/" + user_emulation_directory(user, use_stat_for_sql) + "/vuplayer";
}

namespace {

Text field_text(const WdlLine &line, char letter) {
    const WdlField &field = line.fields[wdl_field_slot(letter)];
    if (!field.set) return {};
    // A field set without a text holds a number, which is turned into decimal digits.
    return field.text ? Text(field.text) : Text(std::to_string(field.number));
}

std::optional<long> field_number(const WdlLine &line, char letter) {
    const WdlField &field = line.fields[wdl_field_slot(letter)];
    if (!field.set) return {};
    // strtol stops at the first character that is not a digit, so "96x" gives 96; a text without
    // digits gives 0, which still counts as set.
    return field.text ? std::optional<long>(std::strtol(field.text, nullptr, 10)) : std::optional<long>(field.number);
}

Text user_text(const char *text) { return text ? Text(text) : Text(); }

}  // namespace

UserLineView line_view(const WdlLine &line) {
    // The six names in the record's order, and the device type each names.
    static const char kNameFields[6] = {'Q', 'W', 'X', 'i', 'k', 'l'};
    static const char *const kNameTypes[6] = {"NPI", nullptr, nullptr, "SQLDB", "SERVER", "GPD"};
    UserLineView view;
    view.name = line.name ? line.name : "";
    for (int k = 0; k < 6; ++k) {
        view.names[k] = field_text(line, kNameFields[k]);
        // The first name set that has a type decides, so Q together with i gives NPI. W and X name
        // a line without giving it a type. An empty text counts as set here, though line_name_for
        // passes over it.
        if (view.names[k] && kNameTypes[k] && !view.device_type) view.device_type = kNameTypes[k];
    }
    view.device_args = field_text(line, 'G');
    view.parity = field_text(line, 'H');
    view.baud = field_number(line, 'I');
    view.stop_bits = field_number(line, 'J');
    view.char_size = field_number(line, 'K');
    view.log_level = field_text(line, 'L');
    view.record_level = field_text(line, 'M');
    view.vu_env_vars = field_text(line, 'u');
    view.flow_control = field_text(line, 'N');
    view.modem_control = field_text(line, 'P');
    view.emulation = field_text(line, 'U');
    return view;
}

UserCommandView user_view(const UserItem &item) {
    UserCommandView view;
    // The presence of guis alone makes a script-host user, which later decides the program, its
    // first argument and the options it gets.
    view.script_host = item.guis != nullptr;
    view.logins = user_text(item.logins);
    view.rand_flags = user_text(item.rand_flags);
    if (item.rand_seeds_set) view.rand_seeds = item.rand_seeds;
    view.buf_sizes = item.buf_sizes_set ? item.buf_sizes : 0;
    view.log_level = user_text(item.log_level);
    view.record_level = user_text(item.record_level);
    view.vu_env_vars = user_text(item.vu_env_vars);
    view.emulation = user_text(item.emulation);
    // Null entries are skipped, so the size of view.lines, which chooses between the single-line
    // and the joined form, counts real lines only.
    for (const WdlLine *line : item.lines)
        if (line) view.lines.push_back(line_view(*line));
    return view;
}
