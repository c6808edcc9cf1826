// Whether an agent answers on a computer of a computer-based suite. The
// agent layer installs its probe here; until then only this computer
// counts as reachable (its host name, "localhost" or a loopback address),
// and the conversion drops every other computer as unreachable.
#pragma once

using ProbeAgentHook = bool (*)(const char *computer, const char *address, int tries, int seconds);

void set_probe_agent_hook(ProbeAgentHook hook);
bool probe_agent(const char *computer, const char *address, int tries, int seconds);

// The default probe: true when the address names this computer.
bool is_local_address(const char *address);
