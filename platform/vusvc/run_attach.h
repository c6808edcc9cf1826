// A user's attachment to its run: the run segment found through Strova_Key,
// the user's own record through Strova_Uid, the semaphores it waits on and the
// treq pipe it writes. Every wait has a deadline and watches the run master,
// so a user whose master has gone ends with an error instead of hanging.
#pragma once

#include <cstdint>

#include "formats/run/run_segment_layout.h"

namespace vusvc {

// The attached run; valid while attached() is true.
struct RunAttachment {
    int shm_id = -1;
    unsigned char *base = nullptr;
    uint64_t size = 0;  // the segment's size (IPC_STAT)
    upshm::AreaOffsets offsets{};
    int users = 0;
    int index = -1;              // this user's record (Strova_Uid - 1)
    int user_semaphore_key = 0;  // of the first user set
    int own_set = -1;            // this user's set and member
    int own_member = 0;
    int shv_set = -1;  // SH_VAR, -1 when the run has no records
    int treq_fd = -1;

    upshm::Upshm_hdr *hdr() const { return reinterpret_cast<upshm::Upshm_hdr *>(base); }
    template <typename T>
    T *area(uint64_t offset) const {
        return reinterpret_cast<T *>(base + offset);
    }
    upshm::Upshm_usr *usr(int i) const { return area<upshm::Upshm_usr>(offsets.users) + i; }
    upshm::Upshm_usr *me() const { return usr(index); }
};

// 1 attached (now or before), 0 standalone (no Strova_Key), or the error code.
int run_attach();
bool attached();
RunAttachment &run();

// How a wait ended.
enum class WaitEnd { released, timed_out, stopped, failed };

// Waits for a release of this user's semaphore. timeout_ms < 0 waits without
// limit; watch_stop ends the wait when the master tells the user to stop
// (upshm::kUserStateToldToStopAfterTask or upshm::kUserStateToldToStopNow) or the user's waits were ended
// (tss_abort_waits). `failed` has set the error detail.
WaitEnd wait_own_semaphore(int timeout_ms, bool watch_stop);
// Posts +1 on another user's semaphore (a sync point or variable hand-over).
int post_user(int user);

// The SH_VAR semaphore of a shared-variable record: -1 to take it (waiting
// as above, without a time-out), +1 to give it back. 0 or the error code.
int shv_take(int record);
int shv_give(int record);
// Takes it when free, without waiting: 1 taken, 0 busy, or the error code.
int shv_try_take(int record);

// The user's state word, written in one aligned store.
void set_state(int32_t state);
// A request's state, written unless the master has told the user to stop
// (compared and swapped, so a stop written meanwhile is never overwritten):
// false when told to stop.
bool set_request_state(int32_t state);
int32_t state_word();
bool told_to_stop();
// Writes this user's index to the treq pipe. 0 or the error code.
int send_request();
// The low byte of the user's run-state word (13 WAIT, 14 SUSP and the
// player's own states); the higher bytes are kept.
void set_run_state_byte(int value);

// Nonzero while the run master is alive and the segment is not removed;
// otherwise sets the error detail and returns 0.
bool run_alive();

// What the run asks of the user now; any thread, no error detail.
enum class RunWatch { go_on, stop_after_task, stop_now, gone };
RunWatch watch_run();

}  // namespace vusvc
