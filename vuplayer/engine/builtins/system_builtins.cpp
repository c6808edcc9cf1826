// The built-ins that reach the process and the services: random streams,
// abs, delay, unlink, tempnam, time, tod, system, the process environment
// and the user-group queries the player answers with 0.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/vusvc/vusvc.h"
#include "formats/vu/vocabulary.h"
#include "vuplayer/engine/builtins/builtin_arguments.h"
#include "vuplayer/engine/builtins/builtin_groups.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/timers/timer_thread.h"

namespace {

constexpr int RUN_STATE_RUNNING = 5;
constexpr int RUN_STATE_DELAY = 11;
constexpr int SCALE_UNCHANGED = 100;

// The services number of an environment variable, by its name in the
// compiler's vocabulary.
constexpr int env_services_by_name(std::string_view name) {
    for (const EnvironmentEntry &entry : ENVIRONMENT_TABLE)
        if (name == entry.name) return env_services_number(entry.number);
    return -1;
}
constexpr int DELAY_DLY_SCALE = env_services_by_name("Delay_dly_scale");
static_assert(DELAY_DLY_SCALE >= 0 && DELAY_DLY_SCALE < TSS_ENV_COUNT);

// The current line's Delay_dly_scale (line 1's settings when there is none).
int delay_scale() {
    const tss_tee_record *tee = tee_data();
    int line = player_state().current_line - 1;
    if (line < 0 || line >= TSS_MAX_LINES) line = 0;
    if (tee->env_int_cells == nullptr) return SCALE_UNCHANGED;
    return tee->env_int_cells[line * TSS_ENV_COUNT + DELAY_DLY_SCALE];
}

void abort_delay_on_signal(int) { tss_abort_delay(); }

VuWord b_rand(VuBuiltinCall &) { return vu_word(TSSRand()); }
VuWord b_srand(VuBuiltinCall &call) {
    TSSSeedRand(vu_int(call.arg(0)));
    return vu_word(1);
}
VuWord b_uniform(VuBuiltinCall &call) { return vu_word(TSSUniform(vu_int(call.arg(0)), vu_int(call.arg(1)))); }
VuWord b_negexp(VuBuiltinCall &call) { return vu_word(TSSNegExp(vu_int(call.arg(0)))); }

VuWord b_abs(VuBuiltinCall &call) {
    // The absolute value of INT_MIN wraps to itself.
    int32_t v = vu_int(call.arg(0));
    return vu_word_u(v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
}

VuWord b_delay(VuBuiltinCall &call) {
    int32_t ms = vu_int(call.arg(0));
    if (ms < 1) {
        TSSRunStateSet(RUN_STATE_RUNNING);
        return vu_word(0);
    }
    uint32_t start = TSSGetTime();
    TSSRunStateSet(RUN_STATE_DELAY);
    // The user-defined signal 1 ends the delay early.
    VuSignalHandler previous = vu_signal(SIGUSR1, abort_delay_on_signal);
    int scale = delay_scale();
    if (scale == 0)
        ms = 0;
    else if (scale != SCALE_UNCHANGED)
        ms = delayscale(scale, ms, 0, INT_MAX);
    if (ms > 0) tss_delaycall(static_cast<unsigned>(ms));
    vu_signal(SIGUSR1, previous);
    check_termination();  // a stop ends the user here, not after the statement
    TSSRunStateSet(RUN_STATE_RUNNING);
    return vu_word_u(TSSGetTime() - start);
}

VuWord b_unlink(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    std::string path(a.text(0));
    int rc = unlink(path.c_str());
    if (rc == -1) system_error(4, path.c_str());
    return vu_word(rc);
}

// A fresh file name in the temporary folder ($TMPDIR when it names a
// folder, else /tmp). The file is made (mode 0600) so that no other
// process can take the name between this call and the script's open.
VuWord b_tempnam(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    a.text(0), a.text(1);  // both ignored, both consumed
    std::string folder = "/tmp";
    if (const char *env = std::getenv("TMPDIR"); env != nullptr && env[0] == '/') {
        struct stat st;
        if (stat(env, &st) == 0 && S_ISDIR(st.st_mode)) folder = env;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string name = folder + "/vuXXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return string_result("");
    close(fd);
    return string_result(name);
}

VuWord b_time(VuBuiltinCall &) { return vu_word_u(TSSGetTime()); }

VuWord b_tod(VuBuiltinCall &) {
    std::time_t now = std::time(nullptr);
    char text[64] = {0};
    if (ctime_r(&now, text) == nullptr) return string_result("");
    return string_result(std::string_view(text, strnlen(text, 24)));
}

VuWord b_system(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    std::string command(a.text(0));
    std::fflush(nullptr);  // the command's output follows the script's
    errno = 0;
    int rc = std::system(command.c_str());
    if (rc == -1) {
        if (errno == EINTR) system_error(5, command.c_str());
        if (errno != ECHILD) system_error(6, command.c_str());
    }
    return vu_word(rc);
}

VuWord b_getenv(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    std::string name(a.text(0));
    const char *value = std::getenv(name.c_str());
    return string_result(value != nullptr ? value : "");
}

// The process environment keeps the text for good: it gets its own copy,
// which outlives the script's values and its image.
VuWord b_putenv(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    char *text = strdup(std::string(a.text(0)).c_str());
    if (text == nullptr) return vu_word(-1);
    return vu_word(putenv(text));
}

VuWord b_no_user_groups(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    a.text(0);
    return vu_word(0);
}

constexpr NamedBuiltin SYSTEM_BUILTINS[] = {
    {"rand", b_rand},
    {"srand", b_srand},
    {"abs", b_abs},
    {"delay", b_delay},
    {"unlink", b_unlink},
    {"tempnam", b_tempnam},
    {"time", b_time},
    {"tod", b_tod},
    {"system", b_system},
    {"getenv", b_getenv},
    {"putenv", b_putenv},
    {"uniform", b_uniform},
    {"negexp", b_negexp},
    {"userlist_member", b_no_user_groups},
    {"userlist_length", b_no_user_groups},
};
static_assert(all_builtins_known(SYSTEM_BUILTINS));

}  // namespace

void install_system_builtins() { install_named_builtins(SYSTEM_BUILTINS); }
