// What the request-loop files share.
#pragma once

bool start_group_user_exits_ok();
// Phase 7: user i counts down its start tasks (exiting: its state is an
// exit); the last one releases the next start group or starts the run.
void check_start_task_progress(int index, bool exiting);
void serve_user_exit(int index, bool normal);
