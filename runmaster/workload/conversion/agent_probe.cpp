// The probe hook of the suite conversion and its local-only default.
#include "runmaster/workload/conversion/agent_probe.h"

#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

namespace {
bool local_only(const char *, const char *address, int, int) { return is_local_address(address); }
// Never null, since the setter turns null into the default; probe_agent therefore calls it
// unchecked.
ProbeAgentHook hook = local_only;
}  // namespace

void set_probe_agent_hook(ProbeAgentHook new_hook) { hook = new_hook != nullptr ? new_hook : local_only; }

bool probe_agent(const char *computer, const char *address, int tries, int seconds) {
    return hook(computer, address, tries, seconds);
}

bool is_local_address(const char *address) {
    if (strcasecmp(address, "localhost") == 0) return true;
    // Zero-filled and passed one byte short, so a truncated host name still ends in a null.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' && strcasecmp(address, host) == 0) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, address, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, address, &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}
