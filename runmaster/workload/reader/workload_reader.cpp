// Reading the workload files one after the other and settling the run's
// figures from what they assigned. The preprocessor's error output is kept
// in the master log and copied to standard error after each file.
#include "runmaster/workload/reader/workload_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/install_root.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_log.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/grammar/wdl_parser.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/reader/preprocessor_command.h"
#include "runmaster/workload/scanner/wdl_scanner.h"
#include "runmaster/workload/schedule/schedule_tree.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/shared_variables.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {

// Opens the workload files in turn, directly or through the preprocessor, lets the parser consume
// them and then settles the run's figures. One static state holds the settings made beforehand,
// the open input with its temporary file, and the results that the accessors return. The settings
// must be made before read_workload, and the results are meaningful after it. Settling goes in a
// fixed order: user count, run order, per-user items, checks, shared variables, and last the
// listings and the trimmed totals, which a workload with errors does not reach.
constexpr const char *kPreprocessorName = "VURor";
// Both length limits are inclusive: a results directory of 259 characters passes and one of 260 is
// an error.
constexpr std::size_t kMaxResultsDirLength = 259;
constexpr std::size_t kMaxHostNameLength = 40;
// Bits 0 to 10 of a schedule's script flags are counted, one counter per bit.
constexpr int kScriptTypeBits = 11;

// next_file is the index of the file to open next. temp_path names the last preprocessor output
// until it is unlinked. vubin_dir owns the text that the VUbin_dir parameter points to, so it must
// live as long as that parameter is read. auth_datapool is -1 until the question was first asked,
// then 0 or 1.
struct ReaderState {
    std::vector<std::string> defines;
    bool errors_to_log = false;
    std::vector<std::string> files;
    std::size_t next_file = 0;
    bool preprocessed = false;
    bool compatible_release = false;
    std::FILE *input = nullptr;
    std::string temp_path;
    std::string vubin_dir;
    int user_count = 0;
    std::vector<int> run_order;
    std::vector<int> sync_counts;
    std::vector<int> transactor_counts;
    std::vector<int> script_type_counts = std::vector<int>(kScriptTypeBits, 0);
    int named_shv = 0;
    int total_shv = 0;
    int auth_datapool = -1;
    UserlistTotals userlists{0, 0, 0};
};

ReaderState state;

// May be called with nothing open. The scanner's input is cleared too, so it does not keep a
// pointer to a closed stream.
void close_input() {
    if (state.input != nullptr) std::fclose(state.input);
    state.input = nullptr;
    set_wdl_input(nullptr);
}

// The size of the master log now, after flushing what the master wrote.
long master_log_size() {
    std::FILE *log = master_log_stream();
    // Text still buffered here would reach the log after the preprocessor's, and would be taken
    // for part of its output. When the size cannot be read the result is 0, and the whole log then
    // counts as growth.
    std::fflush(log);
    struct stat st;
    return ::fstat(master_log_descriptor(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// Copies what the preprocessor appended to the master log onto standard error.
void copy_log_growth(long old_size) {
    std::FILE *log = master_log_stream();
    const char *path = master_log_path();
    if (std::fseek(log, 0, SEEK_END) != 0) master_fatal_system(1, 145, path);
    long new_size = std::ftell(log);
    // Nothing was appended, and the stream already stands at its end for the master's next
    // message.
    if (new_size <= old_size) return;
    if (std::fseek(log, old_size, SEEK_SET) != 0) master_fatal_system(1, 146, path);
    // With a log of 7 bytes before and 60 after, these are the last 53 bytes.
    std::vector<char> grown(static_cast<std::size_t>(new_size - old_size));
    if (std::fread(grown.data(), 1, grown.size(), log) != grown.size()) master_fatal_system(1, 147, path);
    if (std::fwrite(grown.data(), 1, grown.size(), stderr) != grown.size()) master_fatal_system(1, 148, path);
    std::fflush(stderr);
    // Back to the end, so that the next message is appended; a stream that was read also has to be
    // repositioned before it is written.
    if (std::fseek(log, 0, SEEK_END) != 0) master_fatal_system(1, 149, path);
}

// Runs the preprocessor over the source and opens its output; the output's
// path becomes the diagnostic file name until its markers correct it.
std::FILE *preprocess(const std::string &source) {
    // Without a request for the log, or without an open log, -1 is passed below and the child
    // keeps the master's standard error.
    bool to_log = state.errors_to_log && master_log_open();
    long old_size = to_log ? master_log_size() : 0;
    PreprocessorRun run = run_preprocessor(vuror_arguments(source), to_log ? master_log_descriptor() : -1);
    if (run.temp_error != 0) {
        // The fatal report takes its reason from errno, which later calls may have changed, so the
        // saved value is put back. No child was started in this case.
        errno = run.temp_error;
        master_fatal_system(1, 904, temporary_folder().c_str());
    }
    // Recorded before any of the exits below, so that remove_preprocessor_output can find the file
    // whichever way this ends.
    state.temp_path = run.output_path;
    // A stop signal that also ended the preprocessor is acted on first.
    master_safe_point();
    // Comes before the failure checks, so the preprocessor's own explanation precedes the fatal
    // message.
    if (to_log) copy_log_growth(old_size);
    if (run.spawn_error != 0) {
        ::close(run.output_fd);
        // Set after the close, which could itself change errno.
        errno = run.spawn_error;
        master_fatal_system(1, 903, kPreprocessorName, source.c_str());
    }
    if (!run.exited || run.status != 0) {
        ::close(run.output_fd);
        // The child did run, so no system error belongs to this message; the status printed is the
        // exit status for 901 and the signal number for 902.
        errno = 0;
        master_fatal_system(1, run.exited ? 901 : 902, kPreprocessorName, run.status, source.c_str());
    }
    // The stream takes over the descriptor, which run_preprocessor left at offset 0; close_input
    // later closes both together.
    std::FILE *output = ::fdopen(run.output_fd, "r");
    if (output == nullptr) {
        ::close(run.output_fd);
        master_fatal_system(1, 150, kPreprocessorName, state.temp_path.c_str(), source.c_str());
    }
    set_diagnostic_file_name(state.temp_path.c_str());
    return output;
}

IntParamRecord &ip(IntParam which) { return int_param(which); }

// Lowers a value and does not raise it: with 10 users a count of 4 stays 4, and one of 50 becomes
// 10.
void clamp_to_user_count(IntParam which) {
    IntParamRecord &r = ip(which);
    if (r.value > state.user_count) r.value = state.user_count;
}

// Counts the users of a task's schedule per sync point, transactor and
// script type bit.
void count_schedule_users(const ScheduleNode *task) {
    // Called once per user, and each entry in the task's lists adds one, so the totals are numbers
    // of users as long as a list names an object once. Indices beyond the known objects are passed
    // over.
    if (task->sync_points != nullptr)
        for (int i = 0; i < task->sync_points->count; ++i) {
            unsigned index = task->sync_points->indices[i];
            if (index < state.sync_counts.size()) ++state.sync_counts[index];
        }
    if (task->transactors != nullptr)
        for (int i = 0; i < task->transactors->count; ++i) {
            unsigned index = task->transactors->indices[i];
            if (index < state.transactor_counts.size()) ++state.transactor_counts[index];
        }
    // The bits are independent: flags of 5 add one to the counters of bits 0 and 2.
    for (int bit = 0; bit < kScriptTypeBits; ++bit)
        if (task->script_flags & (1u << bit)) ++state.script_type_counts[bit];
}

// The run order as a plain vector: the Execution_list's users, or 1 to the
// user count when it was never assigned (the objects make that list).
void settle_run_order() {
    // Has to come before run_order, which is null while no list exists; the vector would then stay
    // empty.
    set_default_run_order(state.user_count);
    state.run_order.clear();
    if (const Userlist *order = run_order())
        for (uint16_t u : order->users) state.run_order.push_back(u);
}

void check_users() {
    // Sized by the objects known after all files were read, with every counter back at 0.
    state.sync_counts.assign(wdl_objects().sync_point_count, 0);
    state.transactor_counts.assign(wdl_objects().transactor_count, 0);
    std::fill(state.script_type_counts.begin(), state.script_type_counts.end(), 0);
    int guis_on_master = 0;
    for (std::size_t k = 0; k < state.run_order.size() && static_cast<int>(k) < state.user_count; ++k) {
        int user = state.run_order[k];
        // The item is chosen by position and not by user number, which relies on
        // reorder_user_items having run. With Execution_list = 2, 1, 3 the first round has user 2
        // and item 1, which by then is user 2's.
        const UserItem &item = user_item(static_cast<int>(k) + 1);
        if (item.line_count == 0) workload_warning(51, user);
        // The increment comes last in the condition, so it counts just users with GUIs on the
        // master, where a null host also means the master. Comparing with exactly 2 gives one
        // error however many follow.
        if (item.guis != nullptr && (item.host == nullptr || item.on_master) && ++guis_on_master == 2)
            workload_error(131, user);
        if (item.task == nullptr)
            workload_error(132, user);
        else
            count_schedule_users(item.task);
    }
}

void check_lengths() {
    const char *results = str_param(StrParam::Results_dir).value;
    if (results != nullptr && std::strlen(results) > kMaxResultsDirLength)
        workload_error(135, results, static_cast<int>(kMaxResultsDirLength));
    for (const Host *h = wdl_objects().hosts; h != nullptr; h = h->next)
        if (h->name != nullptr && std::strlen(h->name) > kMaxHostNameLength)
            workload_error(136, h->name, static_cast<int>(kMaxHostNameLength));
}

// Shared variables named by test scripts: their own symbols and the
// workload's SHARED ones a script uses.
int script_named_shared() {
    int n = 0;
    // The walk stops at the first built-in symbol, so those are not counted.
    for (const WdlSymbol *s = first_symbol(); s != nullptr && s != builtin_symbols(); s = s->next) {
        if (s->kind == wdl_token::SCRIPT_SHARED_VAR)
            ++n;
        else if (s->kind == wdl_token::SHARED_VAR && symbol_value<SharedVarValue>(s)->used)
            ++n;
    }
    return n;
}

void settle_shared_variables() {
    // Every variable made must be either used by a script or unused: 5 made with 3 used and 2
    // unused agrees and stays 5. If all 5 are unused the count becomes 0, and any other sum is an
    // internal error.
    state.named_shv = shared_variables_made();
    master_debug("unmodified named_shv_cnt = %d\n", state.named_shv);
    int script_shv = 0, unused = 0;
    if (state.named_shv != 0) {
        script_shv = script_named_shared();
        unused = warn_unused_shared();
        if (unused == state.named_shv)
            state.named_shv = 0;
        else if (state.named_shv != script_shv + unused)
            master_fatal_internal(1, 85, state.named_shv, script_shv, unused);
    }
    // Sync points and datapools join the total once scripts are examined.
    int sync_shv = 0, datapool_shv = 0;
    state.total_shv = state.named_shv + sync_shv + datapool_shv;
    master_debug("named_shv_cnt = %d\n", state.named_shv);
    master_debug("tot_shv_cnt = %d\n", state.total_shv);
    master_debug("script_shv_cnt = %d\n", script_shv);
    master_debug("unused = %d\n", unused);
    master_debug("syc_shv_cnt = %d\n", sync_shv);
    master_debug("dpl_shv_cnt = %d\n", datapool_shv);
}

void verbose_listings() {
    const char *name = master_program_name();
    if (master_verbosity('p')) {
        master_verbose("%s Run Parameters:\n", name);
        print_run_parameters();
        master_verbose("\n");
        std::fflush(stdout);
    }
    if (master_verbosity('i')) {
        // The closing blank line is printed just when there was something to list.
        if (print_initialized_shared("%s Initialized Shared Variables:\n") > 0) master_verbose("\n");
        std::fflush(stdout);
    }
    if (master_verbosity('z')) {
        master_verbose("%s Zero-initialized Shared Variables:\n", name);
        list_symbols(wdl_token::SCRIPT_SHARED_VAR);
        master_verbose("\n");
        std::fflush(stdout);
    }
}

}  // namespace

// Clears the definitions and the log request, but leaves the list of files and the other settings
// as they are.
void init_vuror_cmd() {
    state.defines.clear();
    state.errors_to_log = false;
}

void vuror_cmd_add_define(const char *text) { state.defines.emplace_back(text); }
void vuror_cmd_add_log() { state.errors_to_log = true; }

// Prefers an executable copy under the install root. Otherwise the bare name is returned, which
// has no "/" and is therefore looked up on PATH when it is started.
std::string vuror_program() {
    std::string root = get_install_root();
    if (!root.empty()) {
        std::string path = root + "/bin/" + kPreprocessorName;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return kPreprocessorName;
}

// With the definition USERS=3 and the source a.wdl this gives the program, "-DUSERS=3", "--" and
// "a.wdl". No shell sees them, so spaces need no quoting.
std::vector<std::string> vuror_arguments(const std::string &source) {
    std::vector<std::string> argv{vuror_program()};
    for (const std::string &d : state.defines) argv.push_back("-D" + d);
    // "--" keeps a source name that begins with "-" a file name.
    argv.push_back("--");
    argv.push_back(source);
    return argv;
}

void set_workload_files(const std::vector<std::string> &files) {
    state.files = files;
    state.next_file = 0;
}
// The reader and the scanner both keep this setting and have to agree, so it is changed here for
// both.
void set_workload_preprocessed(bool on) {
    state.preprocessed = on;
    set_wdl_preprocessed(on);
}
void set_workload_compatible_release(bool on) { state.compatible_release = on; }

// The path is cleared after the unlink, so a second call does nothing.
void remove_preprocessor_output() {
    if (!state.temp_path.empty()) ::unlink(state.temp_path.c_str());
    state.temp_path.clear();
}

// Returns 1 with the next file ready for the parser, or 0 when none is left. The diagnostic file
// name is not changed at the end, so errors found while settling are reported under the last file.
int open_next_wdf() {
    while (state.next_file < state.files.size()) {
        close_input();
        remove_preprocessor_output();
        const std::string &name = state.files[state.next_file++];
        set_diagnostic_file_name(name.c_str());
        // "e" closes the descriptor on exec, so the preprocessor child does not inherit it.
        std::FILE *source = std::fopen(name.c_str(), "re");
        if (source == nullptr) master_fatal_system(1, 144, name.c_str());
        // A folder opens for reading but reads as nothing: refused the same way.
        struct stat st;
        if (::fstat(::fileno(source), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(source);
            // The open itself succeeded, so the reason is supplied by hand, after the close that
            // might overwrite it.
            errno = EISDIR;
            master_fatal_system(1, 144, name.c_str());
        }
        if (state.preprocessed) {
            // The source was opened just to report a missing file or a folder under its own name;
            // the preprocessor opens it again by itself.
            std::fclose(source);
            source = preprocess(name);
        }
        state.input = source;
        set_wdl_input(source);
        diagnostic_line() = 1;
        if (state.preprocessed && read_line_markers() < 0) continue;  // nothing but markers: skipped
        return 1;
    }
    close_input();
    return 0;
}

void read_workload() {
    while (open_next_wdf() == 1) {
        // A parse that ends in error recovery or overflow is resumed until
        // the file is accepted or its end is reached.
        while (parse_wdl() != 0 && wdl_input() != nullptr && !std::feof(wdl_input()) && !std::ferror(wdl_input()))
            ;
        // A read error would otherwise look like the end of the file.
        if (wdl_input() != nullptr && std::ferror(wdl_input())) master_fatal_system(1, 905, diagnostic_file_name());
        master_safe_point();
    }

    // Taken after the last file, since a later file may still assign N_users; the counts below are
    // limited by it.
    state.user_count = ip(IntParam::N_users).value;
    for (IntParam p :
         {IntParam::Total_term_cnt, IntParam::Normal_term_cnt, IntParam::Abnormal_term_cnt, IntParam::Start_group_size})
        clamp_to_user_count(p);

    settle_run_order();
    StrParamRecord &vubin = str_param(StrParam::VUbin_dir);
    if (vubin.assigned == 0 && state.compatible_release) {
        // Kept in the state because the parameter stores a pointer and not a copy.
        state.vubin_dir = std::string(get_install_root()) + "/bin";
        vubin.value = state.vubin_dir.c_str();
    }
    // A list of 5 users for a run of 8 is an error, and the count drops to 5 so that the steps
    // below do not go past the list. A longer list is no error and is cut further down.
    if (state.run_order.size() < static_cast<std::size_t>(state.user_count)) {
        workload_error(129, "Execution_list", static_cast<int>(state.run_order.size()), state.user_count);
        state.user_count = static_cast<int>(state.run_order.size());
    }
    // Must precede check_users, which takes the items by position in the run order. The default
    // order 1, 2, 3 and so on already matches them.
    if (execution_list_param().assigned != 0) reorder_user_items();
    check_users();
    check_lengths();
    count_event_use();

    // A check run ("-I") makes no shared-variable files and warns of no
    // unused shared variable.
    if (stop_letters_given()) {
        if (stop_letter('f')) master_info("First_user=%d\n", 0);
        state.named_shv = 0;
    } else {
        settle_shared_variables();
    }
    // A workload read with errors does not run, nor does its check run.
    if (master_error_count() != 0) {
        // Comes after all the checks, so one run reports every problem they find before it ends.
        master_report(52, master_program_name());
        master_terminate(-1);
    }
    verbose_listings();
    // Users beyond the user count leave the run order.
    trim_run_order(state.user_count);
    // The objects' list was cut just above; this cuts the reader's own copy to match. The totals
    // are counted after both.
    if (state.run_order.size() > static_cast<std::size_t>(state.user_count)) state.run_order.resize(state.user_count);
    state.userlists = count_userlists();
    if (master_debug_level() > 0) dump_wdl_objects();
}

void refuse_users_on_agent_hosts() {
    for (std::size_t k = 0; k < state.run_order.size() && static_cast<int>(k) < state.user_count; ++k) {
        const UserItem &item = user_item(static_cast<int>(k) + 1);
        // A user placed explicitly on the master passes even if its item names a host. The first
        // other user with a host ends the run, and the message names that host.
        if (item.host != nullptr && !item.on_master) {
            const std::string what =
                std::string("running users on agent host ") + (item.host->name != nullptr ? item.host->name : "");
            master_fatal_user(902, what.c_str());
        }
    }
}

// These accessors give what the last read_workload settled; the references point into the static
// state, so the next read or a reset changes what they show.
int workload_user_count() { return state.user_count; }
const std::vector<int> &workload_run_order() { return state.run_order; }
const std::vector<int> &sync_point_user_counts() { return state.sync_counts; }
const std::vector<int> &transactor_user_counts() { return state.transactor_counts; }
const std::vector<int> &script_type_user_counts() { return state.script_type_counts; }
int named_shared_variable_count() { return state.named_shv; }
const UserlistTotals &workload_userlist_totals() { return state.userlists; }
int total_shared_variable_count() { return state.total_shv; }

int auth_datapool_present() {
    // The first answer is kept, so the warning about a missing file appears once and a file
    // created later goes unnoticed.
    if (state.auth_datapool >= 0) return state.auth_datapool;
    std::string path = std::string(".") + "/" + "ZRAuthentication" + ".csv";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        workload_warning(75, path.c_str());
        state.auth_datapool = 0;
    } else {
        // A file shorter than 16 bytes counts as absent, without a warning.
        state.auth_datapool = st.st_size >= 16 ? 1 : 0;
    }
    return state.auth_datapool;
}

void reset_workload_reader_for_tests() {
    // The stream and the temporary file are released first, because the new state forgets both the
    // pointer and the path.
    close_input();
    remove_preprocessor_output();
    state = ReaderState();
}
