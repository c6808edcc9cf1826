// cleanup_exit. The stopping signals are held from its start, so an
// interrupt cannot remove an output that is being committed. A failure while it runs (an
// output that cannot be closed) comes back through the fatal path, which
// calls it again with -1: the second pass removes the outputs.
#include <signal.h>

#include <cstdlib>
#include <string>

#include "vucomp/driver/compiler_exit.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/listing_channel.h"
#include "vucomp/driver/removable_paths.h"
#include "vucomp/driver/source_files.h"
#include "vucomp/driver/stopping_signals.h"
#include "vucomp/objfile/object_file_writer.h"

namespace {

constexpr int SHORT_WRITE = 4;  // set 4, subset 8

std::string output_path = "VU.out";
bool exiting = false;

}  // namespace

void set_exit_output_path(const char *path) { output_path = path; }

void cleanup_exit(int status) {
    sigset_t stopping = stopping_signal_set();
    sigprocmask(SIG_BLOCK, &stopping, nullptr);

    bool again = exiting;
    exiting = true;
    if (again) status = -1;
    if (!vuobj::close_object_outputs(status == 0) && !again) system_error(4, SHORT_WRITE, output_path.c_str());
    close_current_source();
    remove_recorded_paths();
    finish_listing_channel(status);
    std::exit(status);
}
