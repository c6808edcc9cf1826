// The launch pipe: the one-way channel on which runmaster in launch mode
// reports its progress to the launcher and the host, and the reverse
// channel on which the host answers one byte when its monitor view is
// ready. The channel is the FIFO that stands for the named pipe
// "//./PIPE/LAUNCHPIPE" (with the key offset as "%03d" when it is not 0)
// and its reverse "...2", or, when the launch file asks for it, the file
// "launchpipe_log" (no reverse channel). Messages (byte for byte):
//   "c", "i"                  codes
//   "g" int32 n, n bytes      the GUI log information
//   "m" text NUL              a diagnostic piece or report
//   "e" int32 index, text NUL a user that ended with an error text
//   "n" "a" "sA" "sP" "sR"    the final status, last
// Integers are in host byte order. Only the master's thread writes; "m"
// and "e" go through a stream flushed at once, codes straight to the
// descriptor, so their bytes never interleave.
#pragma once

#include <cstdint>
#include <string>

#define LAUNCH_PRINTF(f, a) __attribute__((format(printf, f, a)))

// The key offset the pipe name carries: the value of ZR_MASTER_SHM_KEY or
// of a "-k" placed before "-L", as known when the launch file is opened.
// Unset, ZR_MASTER_SHM_KEY is read when the pipe is opened.
void set_launch_pipe_key_offset(int offset);

// Opens the channels: the "launchpipe_log" file in the results directory
// when launch_settings().log_to_file, else the named pipe and its reverse.
// Fatal system errors 128-131.
void open_launch_pipe();

// The channel's kind ("pipe" or "fake pipe") and name, and whether the main
// and reverse channels are open.
const std::string &launch_pipe_kind();
const std::string &launch_pipe_name();
bool launch_pipe_open();
bool launch_reverse_channel_open();

// A code ("c", "i", a final status) written as its bytes. A failure closes
// the channel and is fatal system error 133; nothing is written on a
// closed channel.
void write_launch_code(const char *code);
// "g" with the GUI log information (fatal system error 132 on failure).
void send_launch_guilog(const void *data, int32_t length);
// "m" with the formatted text (never the user-termination text); with
// keep, the text is also appended to the kept failure information.
void send_launch_message(bool keep, const char *format, ...) LAUNCH_PRINTF(2, 3);
// "e" for a user that ended with an error text: "User %s[%d] exited with
// message:\r\n%s" (userlist name, position + 1, text).
void send_launch_user_exit(int32_t user_index, const char *userlist, int position, const char *error_text);

// Waits for the monitor view's byte on the reverse channel (only when it is
// open): ZR_MASTER_MONITOR_VIEW_TIMEOUT seconds (60 when unset; below 0
// skips the wait, 0 waits without limit), polled every 250 ms; a timeout is
// warning 71. Closes the reverse channel, then waits 750 ms.
void wait_for_monitor_view();

// The final status by the stop code (1 "sA", 16 "sP", 256 "sR"; 0 none)
// and the run's end: "a" when abnormal, else "n". Another stop code is
// reported as message 55 first.
void write_final_launch_status(int stop_code, bool abnormal);

// Every "m" text sent with the keep flag, in order (the suite-end event's
// additional information).
const std::string &launch_failure_info();

// Routes the diagnostics' launch-mode "m" messages here (kept).
void install_launch_message_sink();

// Closes both channels and forgets the failure information (tests).
void close_launch_pipe_for_tests();
