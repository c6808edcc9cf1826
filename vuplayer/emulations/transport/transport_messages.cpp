// Catalog notes of the transport, formatted and logged.
#include "vuplayer/emulations/transport/transport_messages.h"

#include <cstdarg>
#include <cstdio>

#include "platform/msgcat/msgcat.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"

// Formats a catalog note in two passes, one to measure and one to write, and logs such texts under
// a built-in's name.
std::string transport_note(int number, ...) {
    const char *format = mc_get_msg_text(CATALOG_SET_VU, 4, number);
    va_list args;
    va_start(args, number);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One character more holds the closing NUL, removed below.
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    return text;
}

void log_builtin_message(const char *builtin, const std::string &text) { log_script_message(text.c_str(), builtin); }
