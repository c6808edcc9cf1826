// IP aliasing of local users: with "IP_aliasing" ON every local user gets
// one of this computer's IP aliases, handed out in run order and cycling
// through the list the ipalias library gives.
#pragma once

#include <cstdint>
#include <string>

#include "formats/run/run_segment_layout.h"

// Step 12 of postinit: nothing unless ip_aliasing is "ON"; fatal user
// errors 17 (the list cannot be read) and 18 (no alias). Users on agents
// (agent byte not 0) are passed over.
void init_master_ipaliasing(const std::string &ip_aliasing, upshm::Upshm_usr *users, int user_count);
// The alias of the m-th local user (m from 0); internal error 42 before
// the list was read.
uint32_t ip_alias_of_local_user(int m);

// Forgets the list (tests).
void reset_ip_aliasing_for_tests();
