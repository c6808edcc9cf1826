// Shared variables and shared datapool cursors of a run, kept in the
// Upshm_shv records under one SH_VAR semaphore each. A variable is free
// (semaphore 1, holder -1) or held by one user (holder its index). A user
// may wait until a variable's value lies in a range (wait kind 4, its range
// at shv_wait_low/high): the user that changes the value hands the variable
// over to the first waiter whose range holds the new value (holder set
// first, then the handed-over flag around the release), and otherwise frees it.
#include <time.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/run_attach.h"
#include "platform/vusvc/run_sync.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace vusvc {
namespace {

using upshm::Upshm_shv;

constexpr uint8_t kReadWaiting = 1;
constexpr uint8_t kReleased = 2;
constexpr uint8_t kRangeWaiting = 4;
constexpr unsigned int kPollMs = 20;

std::set<int> held;  // records this user holds

Upshm_shv &record_of(int index) { return run().area<Upshm_shv>(run().offsets.shv)[index]; }

// A declared shared variable of this run: 0 or the error code.
int check_variable(int index) {
    if (!attached()) return fail(Error::RUN_NOT_ATTACHED);
    const upshm::Upshm_hdr *h = run().hdr();
    if (index < 0 || index >= h->declared_shared_variables || index >= h->shv_records || run().shv_set < 0)
        return fail(Error::SHV_INDEX, index);
    return 0;
}

int take(int index) {
    if (held.count(index) != 0) return 0;
    int code = shv_take(index);
    if (code != 0) return code;
    record_of(index).word8 = run().index;
    held.insert(index);
    return 0;
}

int give(int index) {
    Upshm_shv &shv = record_of(index);
    shv.word8 = -1;
    held.erase(index);
    return shv_give(index);
}

// After a change: hands the variable to the first range waiter whose range
// holds the value, else frees it. Readers in the queue are let go.
int wake(int index) {
    RunAttachment &r = run();
    Upshm_shv &shv = record_of(index);
    const int value = shv.value;
    int user = shv.word4;
    for (int steps = 0; user >= 0 && user < r.users && steps < r.users; ++steps) {
        upshm::Upshm_usr *u = r.usr(user);
        const int next = u->shv_wait_next;
        if (u->shv_wait_kind == kReadWaiting) {
            queue_remove(index, user);
            __atomic_store_n(&u->shv_wait_kind, kReleased, __ATOMIC_RELEASE);
        } else if (u->shv_wait_kind == kRangeWaiting && u->shv_wait_low <= value && value <= u->shv_wait_high) {
            queue_remove(index, user);
            shv.flags[0] = 0;
            shv.word8 = user;
            held.erase(index);
            __atomic_store_n(&u->shv_wait_kind, kReleased, __ATOMIC_RELEASE);
            int code = post_user(user);
            shv.flags[0] = 1;
            return code;
        }
        user = next;
    }
    return give(index);
}

bool apply(int op, int old, int operand, int *result) {
    switch (op) {
    case '=': *result = operand; return true;
    case '+': *result = static_cast<int>(static_cast<uint32_t>(old) + static_cast<uint32_t>(operand)); return true;
    case '-': *result = static_cast<int>(static_cast<uint32_t>(old) - static_cast<uint32_t>(operand)); return true;
    case '*': *result = static_cast<int>(static_cast<uint32_t>(old) * static_cast<uint32_t>(operand)); return true;
    case '/':
        if (operand == 0 || (old == INT32_MIN && operand == -1)) return false;
        *result = old / operand;
        return true;
    default: return false;
    }
}

}  // namespace

void queue_append(int record, int user) {
    RunAttachment &r = run();
    Upshm_shv &shv = record_of(record);
    r.usr(user)->shv_wait_next = -1;
    if (shv.word4 < 0 || shv.word4 >= r.users) {
        shv.word4 = user;
        return;
    }
    int at = shv.word4;
    for (int steps = 0; steps < r.users; ++steps) {
        const int next = r.usr(at)->shv_wait_next;
        if (next < 0 || next >= r.users) {
            r.usr(at)->shv_wait_next = user;
            return;
        }
        at = next;
    }
}

bool queue_remove(int record, int user) {
    RunAttachment &r = run();
    Upshm_shv &shv = record_of(record);
    int32_t *link = &shv.word4;
    for (int steps = 0; steps <= r.users && *link >= 0 && *link < r.users; ++steps) {
        if (*link == user) {
            *link = r.usr(user)->shv_wait_next;
            r.usr(user)->shv_wait_next = -1;
            return true;
        }
        link = &r.usr(*link)->shv_wait_next;
    }
    return false;
}

int shared_cursor_next(const char *name, long rows, bool wrap, long *row) {
    if (!attached() || name == nullptr) return 0;
    RunAttachment &r = run();
    const upshm::Upshm_hdr *h = r.hdr();
    const upshm::Upshm_dpl *dpl = r.area<upshm::Upshm_dpl>(r.offsets.dpl);
    for (int i = 0; i < h->datapools; ++i) {
        if (strncmp(dpl[i].name, name, upshm::kDatapoolNameLength) != 0) continue;
        const int record = dpl[i].shv_index;
        if (record < 0 || record >= h->shv_records || r.shv_set < 0) return 0;
        int code = shv_take(record);
        if (code != 0) return code;
        Upshm_shv &shv = record_of(record);
        // The value is the last row handed out (0-based); -1 before the first.
        long next = static_cast<long>(shv.value) + 1;
        int result = 1;
        if (next < 0 || next >= rows) {
            if (wrap && rows > 0)
                next = 0;
            else
                result = 2;
        }
        if (result == 1) {
            shv.value = static_cast<int32_t>(next);
            *row = next;
        }
        shv_give(record);
        return result;
    }
    return 0;
}

}  // namespace vusvc

using namespace vusvc;

extern "C" int tss_shv_count(void) { return attached() ? run().hdr()->declared_shared_variables : 0; }

extern "C" int tss_shv_lock(int index) {
    int code = check_variable(index);
    if (code == 0) code = take(index);
    return code != 0 ? code : succeed();
}

extern "C" int tss_shv_unlock(int index) {
    int code = check_variable(index);
    if (code != 0) return code;
    if (held.count(index) == 0) return fail(Error::SHV_NOT_HELD, index);
    code = give(index);
    return code != 0 ? code : succeed();
}

extern "C" int tss_shv_get(int index, int *value) {
    int code = check_variable(index);
    if (code != 0) return code;
    const bool was_held = held.count(index) != 0;
    if ((code = take(index)) != 0) return code;
    if (value != nullptr) *value = record_of(index).value;
    if (!was_held && (code = give(index)) != 0) return code;
    return succeed();
}

extern "C" int tss_shv_assign(int index, int op, int operand, int *result) {
    int code = check_variable(index);
    if (code != 0) return code;
    if ((code = take(index)) != 0) return code;
    Upshm_shv &shv = record_of(index);
    int value = 0;
    if (!apply(op, shv.value, operand, &value)) {
        give(index);
        return fail(Error::SHV_OPERATOR, op, operand);
    }
    shv.value = value;
    if (result != nullptr) *result = value;
    code = wake(index);
    return code != 0 ? code : succeed();
}

extern "C" int tss_shv_wait(int index, int low, int high, int timeout_ms, int *value) {
    int code = check_variable(index);
    if (code != 0) return code;
    if ((code = take(index)) != 0) return code;
    RunAttachment &r = run();
    Upshm_shv &shv = record_of(index);
    upshm::Upshm_usr *me = r.me();
    if (low <= shv.value && shv.value <= high) {
        if (value != nullptr) *value = shv.value;
        succeed();
        return 1;  // held, with the value in the range
    }
    me->shv_wait_low = low;
    me->shv_wait_high = high;
    me->shv_wait_kind = kRangeWaiting;
    queue_append(index, r.index);
    if ((code = give(index)) != 0) return code;
    WaitEnd end = wait_own_semaphore(timeout_ms, true);
    while (end == WaitEnd::timed_out || end == WaitEnd::stopped) {
        // Give up, unless the variable was handed over meanwhile.
        int taken = shv_try_take(index);
        if (taken < 0) return taken;
        if (taken == 1) {
            queue_remove(index, r.index);
            me->shv_wait_kind = 0;
            shv_give(index);
            succeed();
            return 0;
        }
        if (__atomic_load_n(&me->shv_wait_kind, __ATOMIC_ACQUIRE) == kReleased && shv.word8 == r.index) {
            end = wait_own_semaphore(-1, false);
            break;
        }
        if (!run_alive()) return error_code(Error::RUN_GONE);
        // Not a delay: a user that is ending waits here too, until it can
        // leave the queue.
        timespec pause{0, static_cast<long>(kPollMs) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    if (end != WaitEnd::released) return error_code(Error::RUN_GONE);
    me->shv_wait_kind = 0;
    held.insert(index);
    if (value != nullptr) *value = shv.value;
    succeed();
    return 1;
}
