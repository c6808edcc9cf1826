// The start-group arithmetic.
#include "runmaster/run/state/start_groups.h"

#include <algorithm>
#include <cstdlib>

// Does not advance created; the caller does. With 25 users, 20 created, size 10 and concurrency 4,
// the group ends at min(25, 30), holds 5 users and 4 start at once.
int StartGroups::open_group() {
    const int group_end = std::min(n_users, created + std::max(group_size, 1));
    current_group_size = group_end - created;
    left_in_group = current_group_size;
    owing_start_tasks = 0;
    return std::min(current_group_size, std::max(concurrency, 1));
}

int user_concurrency(const char *setting) {
    if (!setting || !*setting) return 20;
    // Text without a leading number gives 0 and so becomes 1.
    const long value = std::strtol(setting, nullptr, 10);
    return value < 1 ? 1 : value > 65535 ? 65535 : static_cast<int>(value);
}
