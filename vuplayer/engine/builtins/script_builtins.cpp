// The built-ins that steer the script and the user: task_exit, user_exit,
// the shared-variable wait, bank, log_msg and display.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/builtins/builtin_arguments.h"
#include "vuplayer/engine/builtins/builtin_groups.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/machine/vu_machine.h"
#include "vuplayer/engine/timers/timer_thread.h"
#include "vuplayer/engine/values/vu_bank.h"

namespace {

// Stays null until set_user_exit_function is called; b_user_exit tests it before use.
UserExitFunction user_exit_function = nullptr;

// An unset file name becomes an empty text, since the result goes to a %s of eprint.
const char *task_file_name() {
    const char *name = tss_ivget_str(iv::task_file);
    return name != nullptr ? name : "";
}

// printf of the texts into the user's error output.
[[gnu::format(printf, 1, 2)]] void eprint(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it works on a copy and the original is left for the
    // real formatting.
    va_list measure;
    va_copy(measure, args);
    int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (size >= 0) {
        // One byte more than the measured size leaves room for the closing zero, which the resize
        // below takes off again. A negative size, a formatting error, prints nothing.
        std::string text(static_cast<std::size_t>(size) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(size));
        tss_eprint(text.c_str());
    }
    va_end(args);
}

VuWord b_task_exit(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    std::string message(a.text(0));
    if (!message.empty())
        eprint("Script %s exited at user's requrest with message:\n%s\n", task_file_name(), message.c_str());
    // The built-in itself returns normally; it is this status that tells the machine to end the
    // script.
    call.machine.status = VU_STATUS_EXIT;
    return vu_word(0);
}

VuWord b_user_exit(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    int32_t status = a.integer(0);
    std::string message(a.text(1));
    if (!message.empty())
        eprint("User exited from Script %s with status=%ld and message:\n%s\n", task_file_name(),
               static_cast<long>(status), message.c_str());
    if (user_exit_function != nullptr) user_exit_function(status);
    // Without an orderly exit (a test), the script ends as for task_exit.
    call.machine.status = VU_STATUS_EXIT;
    return vu_word(0);
}

// Counts the arguments of each kind to size the bank, then fills it in a second pass. Order is
// kept within each kind: "a", 7, "b" gives strings a, b and integers 7. The strings are read
// without BuiltinArgs, whose destructor would release values the bank now holds.
VuWord b_bank(VuBuiltinCall &call) {
    uint32_t strings = 0, ints = 0;
    for (uint32_t i = 1; i <= call.count; ++i) {
        uint32_t type = builtin_arg_type(call, i);
        if (type == ARG_INT)
            ++ints;
        else if (type == ARG_STRING)
            ++strings;
        else
            user_error(30, static_cast<int>(i));
    }
    // The bank keeps 16-bit counts, so 65536 strings would be cut to 0 while the second pass still
    // stored them all.
    if (strings > UINT16_MAX || ints > UINT16_MAX) user_error(30, static_cast<int>(call.count));
    VuBank *bank = new_bank(static_cast<uint16_t>(strings), static_cast<uint16_t>(ints));
    uint32_t s = 0, n = 0;
    for (uint32_t i = 1; i <= call.count; ++i) {
        VuWord w = call.arg(i - 1);
        if (builtin_arg_type(call, i) == ARG_INT) {
            bank->ints[n++] = vu_int(w);
        } else {
            VuString *text = vu_ptr<VuString>(w);
            if (text == nullptr) text = empty_string_constant();
            retain_string(text);  // the bank holds it from now on
            bank->strings[s++] = text;
        }
    }
    return vu_word_of(bank);
}

// Stores an integer through a variable reference argument.
void store_through(VuVariable *v, int32_t value) {
    // A temporary record or element pointer holds the integer's address, a reference leads to it
    // through its external data, and a plain variable holds the integer in its own value word.
    if ((v->flags & VU_VAR_TEMPORARY_RECORD) != 0 || (v->type & VU_VAR_ELEMENT_POINTER) != 0)
        *vu_ptr<int32_t>(v->value) = value;
    else if ((v->flags & VU_VAR_REFERENCE) != 0)
        *static_cast<int32_t *>(vu_ptr<VuExternalData>(v->value)->address) = value;
    else
        v->value = vu_word(value);
    v->flags &= ~VU_VAR_NOT_ASSIGNED;
}

// Frees both the name and the record, so nothing may read the variable afterwards.
void free_temporary_reference(VuVariable *v) {
    std::free(const_cast<char *>(v->name));
    std::free(v);
}

// The shared-variable wait: inside the bounds the amount is added (1);
// otherwise 0 at once, 0 after the time-out, or never without one.
int32_t wait_shared(VuMachine &m, VuVariable *v, int32_t low, int32_t high, int32_t amount, int32_t timeout_ms) {
    // A shared variable's own value is its index in the script's shared store, not the number the
    // script sees.
    uint64_t index = static_cast<uint64_t>(v->value);
    if (index >= m.script.shared_count) program_error(67, v->name);
    VuSharedRecord &record = m.script.shared[index];
    if (record.value >= low && record.value <= high) {
        // Added as unsigned so that an overflow wraps instead of being undefined: 2147483647 plus
        // 1 becomes -2147483648.
        record.value = static_cast<int32_t>(static_cast<uint32_t>(record.value) + static_cast<uint32_t>(amount));
        return 1;
    }
    if (timeout_ms == 0) return 0;
    // A negative time-out means waiting without end, which could not succeed here, so the user is
    // stopped instead.
    if (timeout_ms < 0) user_error(70, v->name);
    // The store is this process's own: nothing changes it while the user
    // sleeps, so the wait lasts the time-out in whole seconds.
    unsigned seconds = static_cast<unsigned>((static_cast<int64_t>(timeout_ms) + 999) / 1000);
    // Part seconds round up: 1 ms sleeps 1 second and 1500 ms sleeps 2. The sum above is made in
    // 64 bits, as adding 999 to a time-out near the 32-bit limit would overflow.
    if (tss_delaycall(seconds * 1000u) != 0) {
        check_termination();  // a stop that ended the wait ends the user
        program_error(80, v->name);
    }
    return 0;
}

// Arguments by position: shared variable, low bound, high bound, amount, time-out, variable for
// the value. The shared variable is checked before anything else is read, and all arguments before
// the wait begins.
VuWord b_wait(VuBuiltinCall &call) {
    VuVariable *shared = vu_ptr<VuVariable>(call.arg(0));
    if (builtin_arg_type(call, 1) != ARG_VARIABLE || shared == nullptr) user_error(34, "wait", 1, "?");
    if ((shared->flags & VU_VAR_TEMPORARY_RECORD) != 0) program_error(28, shared->name);
    if ((shared->flags & VU_VAR_SHARED) == 0) user_error(34, "wait", 1, shared->name);
    int32_t low = vu_int(call.arg(1));
    // With only a low bound, the high bound equals it, so the wait is for exactly that value, adds
    // nothing and has no time-out.
    int32_t values[3] = {low, 0, -1};  // high, amount, time-out
    for (uint32_t k = 3; k <= 5 && k <= call.count; ++k) {
        if (builtin_arg_type(call, k) != ARG_INT) user_error(31, "wait", static_cast<int>(k));
        // Argument 3 goes to values[0], argument 4 to values[1] and argument 5 to values[2].
        values[k - 3] = vu_int(call.arg(k - 1));
    }
    VuVariable *result = nullptr;
    if (call.count >= 6) {
        result = vu_ptr<VuVariable>(call.arg(5));
        if (builtin_arg_type(call, 6) != ARG_VARIABLE || result == nullptr) user_error(35, "wait", 6);
        // A shared variable is refused as the target, because storing into it directly would
        // overwrite its index in the store.
        if ((result->flags & VU_VAR_SHARED) != 0) user_error(36, "wait", 1, result->name);
    }
    int32_t satisfied = wait_shared(call.machine, shared, low, values[0], values[1], values[2]);
    if (result != nullptr) {
        // Read back from the store after the wait, so it includes the amount: value 5 with bounds
        // 5 to 9 and amount -1 stores 4 and returns 1. After a time-out the unchanged value is
        // stored.
        store_through(result, call.machine.script.shared[static_cast<uint64_t>(shared->value)].value);
        // The last use of the temporary record is the store above; its flags must be read before
        // it is freed.
        if ((result->flags & VU_VAR_TEMPORARY_RECORD) != 0) free_temporary_reference(result);
    }
    return vu_word(satisfied);
}

VuWord b_log_msg(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    std::string text(a.text(0));
    // Taken once, so the time written to the log and the time returned to the script are the same.
    uint32_t now = TSSGetTime();
    write_log_msg(text.c_str(), static_cast<long>(now));
    return vu_word_u(now);
}

VuWord b_display(VuBuiltinCall &call) {
    BuiltinArgs a(call);
    std::string text(a.text(0));
    // Turns the services' 0 for success into the script's 1, and any other code into 0.
    return vu_word(TSSDisplay(text.c_str()) == 0 ? 1 : 0);
}

constexpr NamedBuiltin SCRIPT_BUILTINS[] = {
    {"task_exit", b_task_exit}, {"user_exit", b_user_exit}, {"bank", b_bank},
    {"wait", b_wait},           {"log_msg", b_log_msg},     {"display", b_display},
};
// A misspelt name fails the build here; otherwise its number would be -1 and the installer would
// pass that on as a table position.
static_assert(all_builtins_known(SCRIPT_BUILTINS));

}  // namespace

void set_user_exit_function(UserExitFunction exit_user) { user_exit_function = exit_user; }

void install_script_builtins() { install_named_builtins(SCRIPT_BUILTINS); }
