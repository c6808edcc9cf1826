// The request loop of the run master: users announce a request by writing
// their 16-bit index to the treq pipe; the master reads up to 400 bytes at
// a time and serves each user by the state word of its run-segment record
// (ready, next task, exit), releasing it through its semaphore. The start
// groups are released and the start and run alarms fire from here, and the
// termination counts end the run. Local users only: this master has no
// agents and no virtual hosts.
#pragma once

#include "runmaster/run/requests/start_release.h"
#include "runmaster/run/requests/user_exit.h"
#include "runmaster/run/state/run_state.h"

// Step 3 of postinit: the treq pipe (fatal system error 15). The write end
// is inherited by the users; the read end is close-on-exec.
void inittreq();
int treq_read_fd();
int treq_write_fd();
// Step 4: without the virtual host manager no pipes are needed; both
// descriptors stay -1.
void initvhmpipes();

// The loop; it returns only through termination.
[[noreturn]] void run_users();
// One request of user i (0-based).
void dispatch_request(int index);
// Serves a block of bytes read from the treq pipe (internal error 66 for
// an odd count).
void serve_treq_bytes(const unsigned char *bytes, int count);

// A user process ended (its pid was collected). A user that ended without
// reporting its exit is served as an abnormal exit.
void user_process_ended(int index);

// Back to the start-up state (tests).
void reset_request_loop_for_tests();
