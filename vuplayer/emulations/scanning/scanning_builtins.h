// The built-ins of HTTP response scanning and text encoding:
// http_find_values (195), http_url_encode (153), hex2mixedstring (154) and
// mixed2hexstring (155).
#pragma once

// Installs the four built-ins into the machine's built-in table.
void install_scanning_emulation();
