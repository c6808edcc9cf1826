// The run user list "agentlogfiles/run_userlist" that a launched run writes
// for the log tools and for the next run's pre-removal:
//   "sched_user_group %d\n"           the number of users
//   "%d%c\n" per user                 its number, "G" (GUI userlist) or "V"
//   "computers %d %d\nLocal Computer\n"  agents + 1, accounting servers
//   "%s\n" per agent, then per accounting server: its host name
// Users are listed userlist by userlist in segment order; userlists named
// "_..." or starting at position 0, and entries of user number 0, are not.
#pragma once

#include <cstdint>
#include <string>

#include "formats/run/run_segment_layout.h"

// The parts of the run segment the list is written from (counts as the
// segment header gives them; every index is checked against them).
struct RunUserListSource {
    int users = 0;
    const upshm::Upshm_ulst *userlists = nullptr;
    int userlist_count = 0;
    const uint16_t *user_numbers = nullptr;
    int user_number_entries = 0;
    const char *string_pool = nullptr;
    int string_pool_bytes = 0;
    const upshm::Upshm_hst *hosts = nullptr;  // record 0 the master, then agents, then accounting
    int agents = 0;
    int accounting_servers = 0;
};

// Writes the list beside the results directory (launch mode only; fatal
// system error 37, internal error 89 when the user lines do not match the
// user count).
void init_run_userlist(const std::string &results_dir, const RunUserListSource &source);
