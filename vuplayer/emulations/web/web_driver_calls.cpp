// The web driver's blocks live here, one of each, as the driver calls run
// one at a time on the script's thread. The time-out alarm and a stop
// request are the only re-entries: their handlers run while a driver call
// waits and send the cancel operation through a block of its own. A stop
// ends the user before a timed call and at once after it.
#include "vuplayer/emulations/web/web_driver_calls.h"

#include <csignal>
#include <cstring>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/emulations/drivers/driver_library.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/timers/timer_thread.h"

namespace {

web_driver_req request_block;
web_request_params params;
web_driver_req cookie_block;
web_driver_req cancel_block;
web_cancel_pair cancel_pair;
const char EMPTY_SCRIPT[] = "";

volatile std::sig_atomic_t timed_out = 0;
vu_driver_entry volatile pending_entry = nullptr;

void web_timeout_handler(int) {
    timed_out = 1;
    vu_driver_entry entry = pending_entry;
    if (entry != nullptr) entry(&cancel_block);
}

// A stop request's waker (the script's thread, in signal context).
void cancel_on_stop() {
    vu_driver_entry entry = pending_entry;
    if (entry != nullptr) entry(&cancel_block);
}

unsigned alarm_seconds(int milliseconds) {
    unsigned seconds = milliseconds > 0 ? static_cast<unsigned>(milliseconds) / 1000u : 0u;
    return seconds < 1 ? 1 : seconds;
}

void fill_position(web_driver_req &block) {
    block.w[WEB_W_SCRIPT] = reinterpret_cast<intptr_t>(tss_ivget_str(iv::task_file));
    block.w[WEB_W_LINE] = tss_ivget_int(iv::lineno);
}

}  // namespace

web_request_params &web_params() { return params; }
const char *web_error_text() { return request_block.error_text; }
bool web_timed_out() { return timed_out != 0; }

int32_t call_web_driver(int line, int op, bool timed, intptr_t pending_handle) {
    vu_driver_entry entry = web_driver_of_line(line);
    request_block.w[WEB_W_OP] = op;
    request_block.w[WEB_W_PARAMS] = reinterpret_cast<intptr_t>(&params);
    fill_position(request_block);
    if (!timed) return entry(&request_block);
    timed_out = 0;
    cancel_pair.w[WEB_CANCEL_HANDLE] = pending_handle;
    cancel_pair.w[WEB_CANCEL_OP] = op;
    cancel_block.w[WEB_W_OP] = WEB_OP_CANCEL;
    cancel_block.w[WEB_W_PARAMS] = reinterpret_cast<intptr_t>(&cancel_pair);
    fill_position(cancel_block);
    static const bool waker_added = (add_stop_waker(cancel_on_stop), true);
    (void)waker_added;
    pending_entry = entry;
    check_termination();  // a stop that came before the call
    arm_alarm(alarm_seconds(tss_timeout_time()), web_timeout_handler);
    int32_t status = entry(&request_block);
    disarm_alarm();
    pending_entry = nullptr;
    check_termination();  // a stop that cancelled the call ends the user here
    return status;
}

int32_t call_web_driver_held(int line, int op) {
    timed_out = 0;
    return call_web_driver(line, op, false);
}

int32_t call_web_cookie(int line, int op, web_cookie_array &cookies, bool cache) {
    vu_driver_entry entry = web_driver_of_line(line);
    cookie_block.w[WEB_W_OP] = op;
    cookie_block.w[WEB_W_PARAMS] = reinterpret_cast<intptr_t>(&cookies);
    if (cache) {
        cookie_block.w[WEB_W_SCRIPT] = reinterpret_cast<intptr_t>(EMPTY_SCRIPT);
        cookie_block.w[WEB_W_LINE] = 0;
    } else {
        fill_position(cookie_block);
    }
    return entry(&cookie_block);
}

void release_web_buffer(int line, intptr_t buffer) {
    if (buffer == 0) return;
    web_request_params saved = params;
    params.p[WEB_P_RELEASE] = buffer;
    call_web_driver(line, WEB_OP_RELEASE);
    params = saved;
}
