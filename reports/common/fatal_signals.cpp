// Fatal-signal handling. A handler may interrupt malloc or stdio, so all it
// does is write bytes prepared in advance (error 380's message) or formatted
// by hand (the "d" percent) and leave with _exit.
#include "reports/common/fatal_signals.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

#include "reports/common/gui_link.h"
#include "reports/common/progress.h"
#include "reports/common/report_messages.h"

namespace {

constexpr int kSignalError = 380;
constexpr int kErrorSubset = 9;

// Filled once by install_signal_handlers and only read by the handler. A code byte, five length
// characters and at most 399 of text make 405 bytes, within the 512.
char prepared_error[512];
std::size_t prepared_length = 0;

void write_bytes(int fd, const char *bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        // A short write continues with the rest; a failure gives up, so the handler still reaches
        // _exit.
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void catch_signal(int number, bool unless_ignored) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // A null new action only queries the current one, so an inherited SIG_IGN stays in place.
    if (unless_ignored && sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) return;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // While one fatal signal is handled the other two wait, so the handler is not entered again
    // halfway through its messages.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGQUIT);
    sigaddset(&action.sa_mask, SIGHUP);
    sigaction(number, &action, nullptr);
}

}  // namespace

extern "C" void on_fatal_signal(int) {
    write_bytes(STDERR_FILENO, "\n", 1);
    int fd = gui_link_descriptor();
    write_bytes(fd, prepared_error, prepared_length);
    char done[8];
    std::size_t n = gui_link_format(GUI_LINK_DONE, progress_get(), nullptr, 0, done);
    write_bytes(fd, done, n);
    // Runs no exit handlers and flushes no stdio buffers; a parent sees -1 as status 255.
    _exit(-1);
}

void install_signal_handlers() {
    char text[400];
    // The message must be ready before the first catch_signal, as the handler may run right after
    // it.
    format_catalog_message(kErrorSubset, kSignalError, text, sizeof text);
    prepared_length = gui_link_format(GUI_LINK_ERROR, 0, text, std::strlen(text), prepared_error);
    catch_signal(SIGINT, true);
    catch_signal(SIGQUIT, false);
    catch_signal(SIGHUP, false);
}
