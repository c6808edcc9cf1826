// What the run's shared objects offer inside the library: the sync-point
// rendezvous, the shared-variable records with their waiting queue, and the
// shared datapool cursors, all kept in the run segment under the SH_VAR set.
#pragma once

namespace vusvc {

// The index of the sync point of that name in the run, or -1.
int sync_point_index(const char *name);
// Waits at sync point `index` until every user of it has arrived (or its
// time-out ends the wait), then the release delay. 0 released, the
// SYNC_TIMEOUT code when the time-out ended it, or a negative error code.
// times (arrival, release, restart) are filled when given.
int sync_point_wait(int index, unsigned int times[3] = nullptr);

// Next row of a shared datapool cursor, taken under the cursor's semaphore:
// 1 with *row (0-based) set, 2 the end (no wrap), 0 when the run keeps no
// cursor of that name (the caller keeps its own), or the error code.
int shared_cursor_next(const char *name, long rows, bool wrap, long *row);

// The shared-variable queue: the first waiting user is word 4 of the record,
// each user's successor its shv_wait_next word (-1 ends). Called with the
// record's semaphore held.
void queue_append(int record, int user);
bool queue_remove(int record, int user);

}  // namespace vusvc
