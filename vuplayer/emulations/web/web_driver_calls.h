// How the player calls the web driver: the static request block and its
// parameter block, the time-out around a call (an alarm whose handler
// cancels the pending operation through the cancel block), and releasing
// what the driver handed out.
#pragma once

#include <cstdint>

#include "formats/drivers/driver_abi.h"

// The request block's parameter words, shared by all operations.
web_request_params &web_params();
// The driver's error text of the last call.
const char *web_error_text();

// Calls the line's driver (loading "http" when its slot is empty) with the
// operation on the parameter block; `timed` arms the time-out first.
// `pending_handle` names the connection for the cancel (-1 for a request).
int32_t call_web_driver(int line, int op, bool timed = false, intptr_t pending_handle = -1);
// The same with the cookie array in word 1 (operations 8 and 9).
int32_t call_web_cookie(int line, int op, web_cookie_array &cookies, bool cache);

// A timed operation whose answer the driver already holds, so that it
// returns without waiting: no alarm is armed for it, and afterwards
// web_timed_out() is false as after any timed call that did not time out.
int32_t call_web_driver_held(int line, int op);

// Whether the last timed call ran into its time-out.
bool web_timed_out();

// Operation 6 for a driver-owned buffer or list (nothing for null).
void release_web_buffer(int line, intptr_t buffer);
