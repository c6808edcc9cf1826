// The hand-over of one VU command event to the services, the event note,
// and the script messages and log_msg texts of the user's log.
#include "vuplayer/engine/commands/command_event.h"

#include <cstring>
#include <string>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"

namespace {
// Passes command events and log messages to the services and checks the services after each
// hand-over. An event takes along the shared note, which set_event_note must fill beforehand and
// which log_vu_command empties, so a note belongs to one event. Script messages and log_msg texts
// are built in a local buffer instead and leave the note alone. The compatibility notice is put
// together here and then goes out as a script message.
constexpr int LEVEL_SCRIPT_MESSAGE = 5;
constexpr int LEVEL_LOG_MSG = 0;
constexpr std::size_t SHORT_NAME_LIMIT = 14;
constexpr std::size_t SHORT_NAME_MAX = 15;
}  // namespace

void log_vu_command(int size, const VuCommandEvent &record, std::size_t textlen, const char *text,
                    const char *connect_target) {
    LogText &note = event_note();
    tss_log_vu_command(size, &record, static_cast<int>(textlen), text, connect_target, static_cast<int>(note.size()),
                       note.empty() ? nullptr : note.data());
    // The note is emptied before the check, so it cannot reach a later event even if the check
    // does not return.
    note.clear();
    check_services();
}

void set_event_note(const char *line, const char *data, std::size_t length) {
    LogText &note = event_note();
    // A new note replaces one not yet sent; with both pointers null the note is simply left empty.
    note.clear();
    if (line != nullptr) {
        note.append(line, std::strlen(line));
        note.append("\n", 1);
    }
    if (data != nullptr) {
        append_escaped(note, data, length, ESC_KEEP_LINES);
        note.append("\n", 1);
    }
}

std::string short_script_name(const char *path) {
    std::string name = path != nullptr ? path : "";
    // Paths of up to 14 characters stay whole, directory included. "scripts/login.s" has 15 and
    // becomes "login.s"; a path that ends in a slash keeps its directories and is only cut to 15.
    if (name.size() > SHORT_NAME_LIMIT) {
        std::size_t slash = name.rfind('/');
        if (slash != std::string::npos && slash + 1 < name.size()) name = name.substr(slash + 1);
        if (name.size() > SHORT_NAME_MAX) name.resize(SHORT_NAME_MAX);
    }
    return name;
}

void log_script_message(const char *text, const char *name) {
    LogText message;
    message.format("*** %s: script = %s, source = %s ***\n", name != nullptr ? name : "",
                   short_script_name(tss_ivget_str(iv::task_file)).c_str(),
                   short_script_name(tss_ivget_str(iv::source_file)).c_str());
    message.format("%s\n", text != nullptr ? text : "");
    TSSLogMessage(message.data(), LEVEL_SCRIPT_MESSAGE, 0);
    check_services();
}

void write_log_msg(const char *text, long time) {
    LogText message;
    const char *task = tss_ivget_str(iv::task_file);
    message.format("<<< log_msg(): script = %s, time = %ld >>>\n", task != nullptr ? task : "", time);
    // A null text still gives the header and an empty line.
    if (text != nullptr) append_escaped(message, text, std::strlen(text), ESC_KEEP_CONTROL);
    message.append("\n", 1);
    TSSLogMessage(message.data(), LEVEL_LOG_MSG, 0);
    check_services();
}

void log_compatibility_notice(unsigned compat_flags) {
    static const struct {
        unsigned flag;
        const char *release;
    } releases[] = {{COMPAT_R1, "1"},    {COMPAT_R2, "2"},    {COMPAT_R30, "3.0"},
                    {COMPAT_R31, "3.1"}, {COMPAT_R32, "3.2"}, {COMPAT_R33_34, "3.3/3.4"}};
    std::string list;
    int count = 0;
    for (const auto &r : releases) {
        if ((compat_flags & r.flag) == 0) continue;
        // The table order sets the order in the text: flags for 1 and 3.1 give "1 and 3.1", and a
        // count above 1 adds the plural "s".
        if (count++ > 0) list += " and ";
        list += r.release;
    }
    if (count == 0) return;
    std::string format = catalog_text(SUBSET_NOTICE, 6);
    const char *task = tss_ivget_str(iv::task_file);
    // The size is taken first, so both calls need the same format and arguments. One extra byte
    // holds the terminator of snprintf and is cut off afterwards; a negative size counts as 0.
    int length = printf_size(format.c_str(), task != nullptr ? task : "", list.c_str(), count > 1 ? "s" : "");
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), task != nullptr ? task : "", list.c_str(),
                  count > 1 ? "s" : "");
    text.resize(text.size() - 1);
    log_script_message(text.c_str(), "compatibility");
}
