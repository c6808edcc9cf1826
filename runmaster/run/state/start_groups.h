// Start groups: users are created Start_group_size at a time, and within a
// group at most the concurrency number are being started at once; every
// ready report of the group lets one more be created. The group is released
// when every created user is ready, and the next group is created once no
// user of the group still owes its start tasks.
#pragma once

struct StartGroups {
    int n_users = 0;       // N_users
    int group_size = 1;    // Start_group_size
    int concurrency = 20;  // ZR_MASTER_OPTIMUM_USER_CONCURRENCY, at least 1

    int created = 0;        // users created so far
    int left_in_group = 0;  // users of the current group still to create
    int current_group_size = 0;
    int owing_start_tasks = 0;  // users of the group that still owe start tasks
    int ready = 0;              // ready reports counted

    // Opens the next group and returns how many users to create at once.
    int open_group();
    // The group holds every user of the run (the release is one set-all).
    bool group_is_whole_run() const { return current_group_size == n_users; }
    bool all_created() const { return created >= n_users; }
};

// ZR_MASTER_OPTIMUM_USER_CONCURRENCY as a value: unset 20, below 1 is 1.
int user_concurrency(const char *setting);
