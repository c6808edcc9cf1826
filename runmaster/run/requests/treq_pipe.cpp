// The treq pipe: users write their 16-bit index to its write end (which
// they inherit), the master reads the other end.
#include <fcntl.h>
#include <unistd.h>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/requests/request_loop.h"

namespace {
int treq_fds[2] = {-1, -1};
}

void inittreq() {
    if (::pipe2(treq_fds, O_CLOEXEC) != 0) master_fatal_system(1, 15);
    // Only the write end goes to the users.
    ::fcntl(treq_fds[1], F_SETFD, 0);
}

int treq_read_fd() { return treq_fds[0]; }
int treq_write_fd() { return treq_fds[1]; }

void initvhmpipes() {
    // Virtual hosts are not part of this master: no requester exists, so
    // the two pipes are not made and hdr_info keeps -1 for them.
}
