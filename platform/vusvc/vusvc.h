// Test-script services: how a virtual user, the run master and the monitor
// reach the run. Standalone (no Strova_Key) the user's log and files live in
// its user folder. Every call is C linkage; results are as each group says.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------- sizes
enum {
    TSS_IV_COUNT = 61,           // read-only variables 0..60
    TSS_ENV_COUNT = 63,          // environment variables by services number 0..62
    TSS_MAX_LINES = 16,          // device lines whose settings are kept
    TSS_ERROR_TEXT_SIZE = 1024,  // the TSSErrorDetail buffer
    TSS_HOST_NAME_SIZE = 257     // host name, at most 256 bytes and a NUL
};

// ---------------------------------------------------------------- per-user record
// The player's environment-variable cells: two tables of
// TSS_MAX_LINES * TSS_ENV_COUNT cells that the player owns, indexed
// [line * TSS_ENV_COUNT + services number]. The services keep them current
// after every change: the int cell holds an integer setting or a keyword's
// number, the text cell a keyword's or a text setting's text (null for lists).
typedef struct tss_tee_record {
    void (*write_error_text)(const char *text);
    void (*write_output_text)(const char *text);
    int *env_int_cells;
    const char **env_text_cells;
    void (*command_end_hook)(void);
    char host_name[TSS_HOST_NAME_SIZE];
    int no_delay;           // "-z": think, typing and delay waits return at once
    int line_count;         // device lines given with -l
    const char *user_file;  // the per-user "u" file path (the player's text)
    int command_kind;       // the current emulation command kind (1..87)
} tss_tee_record;

tss_tee_record *tee_data(void);

// The code of the last call and its text (buf holds TSS_ERROR_TEXT_SIZE bytes;
// *size receives the text length). 0: the call succeeded; negative: a failure
// of the program's making; positive: a request the services refused.
int TSSErrorDetail(char *buf, int *size);

// ---------------------------------------------------------------- run state
int TSSRunStateSet(int state);
int TSSRunStateGet(void);
int tss_runstate(void);    // the same as TSSRunStateGet
int tss_activate(void);    // 0; the first call logs the activation
int tss_deactivate(void);  // 0; logs the deactivation once

// ---------------------------------------------------------------- event log
int tss_init_log(void);
int tss_log_configuration(int which, int a, int b, int log_number);
int tss_log_user_start(int log_number, int reserved);
int tss_init_ts(void);
int tss_script_start_blob(int reserved);
int tss_log_script_end(void);
int tss_start_script(const char *name);
int tss_end_script(void);
// One VU command event: the 24-, 28- or 40-byte record the emulation filled,
// the logged text (into the data file), the connect target or null and the note.
int tss_log_vu_command(int size, const void *record, int textlen, const char *text, const char *connect_target,
                       int notelen, const char *note);
int TSSLogMessage(const char *text, int level, int reserved);
int tss_log_user_end(int code);
int tss_close_log(void);
int printf_size(const char *format, ...);
int vprintf_size(const char *format, va_list args);

// ---------------------------------------------------------------- read-only variables
int tss_init_ivs(void);
int tss_ivget_int(int number);
const char *tss_ivget_str(int number);
int tss_ivset_int(int number, int value);
int tss_ivset_str(int number, const char *text);  // the text is copied
int tss_ivadj_int(int number, int delta);         // the new value

// ---------------------------------------------------------------- environment
// Value forms: an int for int settings (282), a text for keyword and text
// settings (283), a list for list settings (305).
enum { TSS_ENV_INT = 282, TSS_ENV_TEXT = 283, TSS_ENV_LIST = 305 };
typedef struct tss_env_list {
    unsigned short string_count;
    unsigned short int_count;
    char **texts;
    int *ints;
} tss_env_list;
// The value slot the player hands over and receives: `kind` names the form.
typedef struct tss_env_value {
    int kind;
    int number;
    const char *text;
    const tss_env_list *list;
} tss_env_value;

int tss_init_env(void);
// Default of a variable for a line (0-based): a keyword or text setting
// takes the text, or with a null text the keyword's number; an int setting
// takes the number.
int tss_env_set_dflt(int var, int line, const char *text, int number);
int tss_env_set(int var, const tss_env_value *value);
int tss_env_push(int var, const tss_env_value *value);
int tss_env_pop(int var);  // non-zero when there is nothing left to pop
int tss_env_show(int var);
int tss_env_reset(int var);
int tss_env_save(int var);
int tss_env_restore(int var);
// Fills the slot with the current value; 0 while it delivers an entry. The
// slot's texts stay valid until the variable changes.
int tss_env_eval(int var, tss_env_value *slot);
int tss_env_log(void);

// ---------------------------------------------------------------- delays and clock
int tss_init_clock(unsigned int time_zero, unsigned int tod_zero);
unsigned int tss_gettimezero(void);
unsigned int tss_gettodzero(void);
unsigned int TSSGetTime(void);
// Waits the milliseconds; 0 when the wait ran its full length, 1 when
// tss_abort_delay or tss_abort_waits ended it, or, attached to a run, when
// the master told the user to stop at once or the run is gone (the waits
// are then ended as by tss_abort_waits).
int tss_delaycall(unsigned int milliseconds);
// Ends the delay now running, if any (async-signal-safe).
void tss_abort_delay(void);
// Ends the delay now running and every later delay and run wait at once,
// for good: the user is ending (async-signal-safe, any thread).
void tss_abort_waits(void);
int tss_waits_aborted(void);  // 1 once tss_abort_waits was called
int tss_typing_delay(void);
int TSSThink(int reserved);
int delayscale(int scale, int milliseconds, int low, int high);
int tss_timeout_time(void);

// ---------------------------------------------------------------- random streams
// The algorithm is fixed so that runs are reproducible: Park and Miller's
// minimal standard generator, x' = 16807 x mod (2^31 - 1) (Schrage's method),
// feeding a Bays-Durham shuffle table of n values (alloc_rand's count; 32 for
// the user's streams). Seeding: x = |seed| mod (2^31 - 1), 0 becoming 1;
// eight values are dropped, the table is filled with the next n values and
// `last` is the value after them. Each draw outputs table[last mod n],
// refills that slot with the next value and keeps the output as `last`.
// Outputs lie in 1 .. 2^31 - 2; u = (output - 1) / (2^31 - 2) lies in [0, 1).
// TSSRand is output - 1; uniform integers in 0..n-1 are floor(u n) (TSSUniform
// adds low to a draw over high - low + 1); negative-exponential values are
// -mean ln(1 - u) (TSSNegExp rounds to the nearest). tss_init_rng(s) seeds
// the script's stream with s and the think-time stream with s + 1.
int tss_init_rng(int seed);
int TSSRand(void);
int TSSSeedRand(int seed);
int TSSUniform(int low, int high);
int TSSNegExp(int mean);
typedef struct tss_rand_stream tss_rand_stream;
tss_rand_stream *alloc_rand(int values);
void free_rand(tss_rand_stream *stream);
void seed_rand(tss_rand_stream *stream, long seed);
long next_uniform(tss_rand_stream *stream, long n);
double next_uniform_dbl(tss_rand_stream *stream);
double next_negexp_dbl(tss_rand_stream *stream, double mean);

// ---------------------------------------------------------------- timers, sync, position
int TSSTimerStart(const char *name, int time);
int TSSTimerStop(const char *name, int time, int reserved);  // -4: no such timer
int TSSSyncPoint(const char *name);                          // non-zero on failure
int TSSPositionSet(const char *file, int line);              // -4: not kept
int TSSPositionGet(char **file, int *line);

// ---------------------------------------------------------------- datapools
enum {
    TSS_DP_RANDOM = 0x1,
    TSS_DP_WRAP = 0x2,
    TSS_DP_SHARED = 0x4,
    TSS_DP_PERSISTENT = 0x8,
    TSS_DP_SEQUENTIAL = 0x10,
    TSS_DP_NOWRAP = 0x20,
    TSS_DP_PRIVATE = 0x40,
    TSS_DP_SHUFFLE = 0x100
};
typedef struct tss_dp_pair {
    const char *column;
    const char *text;
} tss_dp_pair;
int TSSDatapoolOpen(const char *name, int flags, int count, const tss_dp_pair *pairs);
int TSSDatapoolClose(int handle);
int TSSDatapoolRewind(int handle);
int TSSDatapoolFetch(int handle);  // 0 a row, -2 the end, other failure
const char *TSSDatapoolValue(int handle, const char *column);
// Run master side: the offset file (one line for the header record, then one
// per data field, so (lines - 1) / columns is the record count), the columns,
// the shuffled record order, the per-datapool seed.
typedef struct tss_column_info {
    int count;
    char **names;
} tss_column_info;
int create_offset_file(const char *csv_path, const char *offset_path);
int get_column_info(const char *csv_path, tss_column_info **info);
void free_column_info(tss_column_info *info);
int create_pro_file(const char *path, int count, tss_rand_stream *stream, long seed);
long get_dp_seed(const char *name, long seed);

// ---------------------------------------------------------------- user streams
FILE *tss_getstdin(void);
FILE *tss_getstdout(void);
FILE *tss_getstderr(void);
int tss_fprintf(FILE *stream, const char *format, ...);
int tss_vfprintf(FILE *stream, const char *format, va_list args);
// Reads with at most 32 result pointers from the argument vector.
int tss_fscanf(FILE *stream, const char *format, int argc, void **argv);
int tss_fputs(const char *text, FILE *stream);
int tss_fputc(int c, FILE *stream);
int tss_fgetc(FILE *stream);
int tss_ungetc(int c, FILE *stream);
int tss_fseek(FILE *stream, long offset, int origin);
long tss_ftell(FILE *stream);
int tss_fflush(FILE *stream);
int tss_feof(FILE *stream);
int tss_ferror(FILE *stream);
size_t tss_fwrite(const void *data, size_t size, size_t count, FILE *stream);
FILE *tss_fopen(const char *path, const char *mode);
FILE *tss_freopen_stdout(const char *path);
FILE *tss_freopen_stderr(const char *path);
FILE *tss_freopen_stdin(const char *path);
int tss_setbuf(FILE *stream, char *buffer);
int tss_print(const char *text);
int tss_eprint(const char *text);
int TSSePrint(const char *text);
int TSSDisplay(const char *text);
// Context names: 4 the user folder, 5 the event log's name ("/u%03d"), 6 the
// data file's name ("/d%03d"), 7 the datapool folder.
enum { TSS_CTX_USER_DIR = 4, TSS_CTX_LOG_NAME = 5, TSS_CTX_DATA_NAME = 6, TSS_CTX_DATAPOOL_DIR = 7 };
int TSSContext(int which, const char *text);

// ---------------------------------------------------------------- attached to a run
// With Strova_Key (the run segment's key) and Strova_Uid (the user's index
// plus 1) in the environment, a user is attached to a run: it finds its
// record in the run segment and talks to the run master through it (see
// README.md, "Attached to a run"). Standalone every call below does nothing.
// tss_run_attach: 1 attached, 0 standalone, negative when the run cannot be
// used (the error detail says why). Attaching sets the state word to 1.
int tss_run_attach(void);
int tss_run_attached(void);
// Asks the run master for the next task, telling it whether the last test
// script passed. Assignments that are not test scripts (delays, the pace
// time, sync points, event dependencies, test-case start and end) are
// carried out here and the next task is asked for. Returns the assignment
// code of a test script (1 a VU script, 2..9 the other script types) with
// its file ("<datapath>/<name>.<suffix>") in name; 0 when the schedule is
// done or the master told the user to stop; negative on failure. The first
// call announces the user ready and waits for its start group.
int tss_next_task(int last_script_passed, char *name, int size);
// Appends an error text to the user's "e%03d" file in the results folder;
// the record's error offset keeps where this user's first text starts.
int tss_user_error(const char *text);
// The exit report: state upshm::kUserStateExited for status 0, else
// upshm::kUserStateExitedAbnormally. Once only; a
// user that exits without it is reported abnormal at process exit.
int tss_exit_run(int status);
// What the run asks of the user now, for a watcher on any thread (it sets
// no error detail): TSS_RUN_GO_ON (also standalone), TSS_RUN_STOP_NOW (the
// master told the user to stop at once, User_term_mode "COMMAND"),
// TSS_RUN_STOP_AFTER_TASK (told to stop once its task is done), or
// TSS_RUN_GONE (the segment was removed or the run master no longer runs).
enum { TSS_RUN_GO_ON = 0, TSS_RUN_STOP_NOW = 1, TSS_RUN_STOP_AFTER_TASK = 2, TSS_RUN_GONE = 3 };
int tss_run_watch(void);
// 0 while the run goes on (or standalone); otherwise the error code, with
// the error detail saying why the run is gone.
int tss_run_check(void);
// Shared variables (0-based index of the declared variables). A held
// variable stays held until tss_shv_unlock; tss_shv_assign applies "=",
// "+", "-", "*" or "/" and hands the variable to the first user waiting for
// a range that holds the new value, else frees it. tss_shv_wait returns 1
// with the variable held and its value in [low, high], 0 when the time-out
// (milliseconds, < 0 none) or a stop ended the wait.
int tss_shv_count(void);
int tss_shv_get(int index, int *value);
int tss_shv_lock(int index);
int tss_shv_unlock(int index);
int tss_shv_assign(int index, int op, int operand, int *result);
int tss_shv_wait(int index, int low, int high, int timeout_ms, int *value);

#ifdef __cplusplus
}
#endif
