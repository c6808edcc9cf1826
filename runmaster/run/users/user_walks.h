// The one place where a user's schedule walk is set up and asked for the
// user's next task (the schedule walker writes the assignment into the
// user's record).
#pragma once

struct UserInfo;
struct UserItem;

void init_walk_of_user(UserInfo &info, int index, const UserItem &item);
// Writes user i's next assignment into its record and returns its code;
// code 15 (done) tells the user to end.
int assign_next_task(int index);
// The last assignment handed to user i was a test script.
bool user_in_test_script(int index);
// Tasks assigned to user i so far.
long user_tasks_assigned(int index);
