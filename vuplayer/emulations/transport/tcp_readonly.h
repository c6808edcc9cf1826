// Services numbers of the read-only variables the transport sets, beyond
// those the engine names.
#pragma once

#include "vuplayer/engine/diagnostics/readonly_numbers.h"

namespace tcpiv {
inline constexpr int fcr_ts = readonly_number("_fcr_ts");
inline constexpr int lcr_ts = readonly_number("_lcr_ts");
inline constexpr int fc_ts = readonly_number("_fc_ts");
inline constexpr int lc_ts = readonly_number("_lc_ts");
inline constexpr int alltext = readonly_number("_alltext");
inline constexpr int total_response = readonly_number("_total_response");
inline constexpr int total_nrecv = readonly_number("_total_nrecv");
inline constexpr int cmd_id = readonly_number("_cmd_id");
static_assert(fcr_ts == 2 && lcr_ts == 3 && fc_ts == 41 && lc_ts == 42 && alltext == 52 && total_response == 55 &&
              total_nrecv == 43 && cmd_id == 50);
}  // namespace tcpiv
