// The schedule-walk calls of the user-process module.
#include "runmaster/run/users/user_walks.h"

#include "formats/run/run_segment_layout.h"
#include "runmaster/run/state/run_state.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/schedule/schedule_tree.h"

// Sets up a user's walk through the schedule and asks it for tasks, with the walk state kept in
// the user's own record. A negative task limit becomes 1000000, and a user without a task never
// asks for a second stream. The other calls find the record by index and answer done, false or 0
// when there is none.
void init_walk_of_user(UserInfo &info, int index, const UserItem &item) {
    init_user_walk(info.walk, index, item.task, item.tasklimits < 0 ? 1000000 : item.tasklimits,
                   item.task && schedule_needs_second_stream(item.task));
}

int assign_next_task(int index) {
    UserInfo *info = user_info(index);
    if (!info) return upshm::ASSIGN_DONE;
    return next_assignment(info->walk);
}

bool user_in_test_script(int index) {
    const UserInfo *info = user_info(index);
    return info && info->walk.in_script;
}

long user_tasks_assigned(int index) {
    const UserInfo *info = user_info(index);
    return info ? info->walk.tasks_assigned : 0;
}
