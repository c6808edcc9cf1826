// How the access flags of a datapool_open call and of the script's
// DATAPOOL_CONFIG combine: group by group (sharing, order, wrapping,
// persistence), each conflict a fatal user error naming the flags.
#pragma once

#include <cstdint>

#include "formats/vu/object_file_layout.h"

// The configuration's own flags stand and the call's are not examined.
constexpr uint32_t DATAPOOL_CONFIG_FLAGS_ONLY = vuobj::DATAPOOL_OVERRIDE_EXCLUDE;

// The effective flags of a call with flags `call` on a configuration with
// flags `config`; stops the user with user error 42, 43, 44 or 45.
uint32_t combine_datapool_flags(uint32_t call, uint32_t config);
