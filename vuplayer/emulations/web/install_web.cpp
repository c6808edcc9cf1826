// The installer of HTTP through the web driver: opcodes 196 to 202, the
// module's built-ins and the cookie caches sent at every script start.
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/emulations/web/web_commands.h"
#include "vuplayer/engine/commands/user_frame_hooks.h"
#include "vuplayer/engine/machine/opcode_handlers.h"

void install_web_emulation() {
    set_opcode_handler(OP_http_request_2, op_web_http_request);
    set_opcode_handler(OP_http_recv_2, op_web_http_recv);
    set_opcode_handler(OP_http_nrecv_2, op_web_http_nrecv);
    set_opcode_handler(OP_http_nrecv_3, op_web_http_precv);
    set_opcode_handler(OP_nop_200, op_web_nop_200);
    set_opcode_handler(OP_http_header_recv, op_web_header_recv_text);
    set_opcode_handler(OP_http_header_recv_2, op_web_header_recv_code);
    install_web_builtins();
    add_script_start_hook(send_cookie_caches_of_script);
}
