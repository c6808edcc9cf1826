// Reading what the driver received for a connection: the response header
// text, and body bytes from the connection's read position on.
#pragma once

#include <string>

#include "vuplayer/emulations/web/web_connections.h"

// Releases the connection's block list (operation 6).
void release_web_data(WebConnection &c);

// Reads `wanted` more body bytes (-1: all) into *bytes (appended). Sets
// _fcr_ts and _lcr_ts; returns 0, or -6 when the driver failed (its text in
// *driver_text). Program error 164 when the driver reports fewer bytes than
// were already read.
int web_receive(WebConnection &c, long wanted, std::string *bytes, std::string *driver_text, bool timed = true);

// The header blocks of the response, in one text.
std::string web_header_text(WebConnection &c);
// Header and body blocks received so far, without waiting.
std::string web_received_bytes(WebConnection &c);

// Per-line settings of the web commands.
int http_control_bits();
