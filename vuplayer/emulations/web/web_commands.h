// The opcode handlers and built-ins of HTTP through the web driver, and
// the module's installer.
#pragma once

struct VuMachine;

void op_web_http_request(VuMachine &m);      // 196
void op_web_http_recv(VuMachine &m);         // 197
void op_web_http_nrecv(VuMachine &m);        // 198
void op_web_http_precv(VuMachine &m);        // 199
void op_web_nop_200(VuMachine &m);           // 200
void op_web_header_recv_text(VuMachine &m);  // 201
void op_web_header_recv_code(VuMachine &m);  // 202

// The cookie caches of the script just loaded, in file order, to the
// line's driver (loaded as "http" when its slot is empty).
void send_cookie_caches(int line);
// The script-start step: the caches go to the current line when it is a
// SERVER line (no web command can run on another).
void send_cookie_caches_of_script();

void install_web_builtins();
void install_web_emulation();
