// Releasing the users whose requests were served. A user asks, then waits
// on its semaphore; the master answers by raising that semaphore. The
// releases of one pass over a read of the treq pipe are made together at
// the end of the pass, in arrival order, with one semaphore operation call
// per set.
#pragma once

// Releases user i now, or at the end of the current pass when one is open.
// A failure is fatal system error `error_number` with the user number.
void release_requester(int index, int error_number);

// Releases users [first, end) now, in one call per semaphore set.
void release_users_now(int first, int end, int error_number);

// A pass over one read of the treq pipe: releases asked for in between are
// made by end_release_pass. A pass left by termination or a fatal error
// drops its releases (abandon_release_pass, or nothing at all): the users
// it served still show state 3, and termination releases them with the
// order to stop.
void begin_release_pass();
void end_release_pass();
void abandon_release_pass();
