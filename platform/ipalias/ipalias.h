// IP alias library: the IPv4 addresses of this computer that a run hands
// out to its local virtual users, one each in turn. The list comes from
// the network interfaces (getifaddrs), or, when ZR_IPALIAS_LIST is set,
// from that variable: addresses in dotted form separated by commas, blanks
// or semicolons (an empty value gives no alias). Addresses are 32-bit
// values in network byte order, as in_addr.s_addr holds them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fills *aliases with the list (storage of the library, valid until the
// next call) and returns its length; on failure returns -1 with *error_text
// set to a description (also set to "" on success). Either result place may
// be null when the caller does not want it.
int get_ntipaliases(uint32_t **aliases, const char **error_text);

#ifdef __cplusplus
}
#endif
