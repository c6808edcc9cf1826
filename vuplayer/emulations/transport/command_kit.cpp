// The command kit of the socket and web commands.
#include "vuplayer/emulations/transport/command_kit.h"

#include "platform/vusvc/vusvc.h"
#include "vuplayer/emulations/transport/tcp_readonly.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/machine/opcode_support.h"

// Takes the command id off the machine's stack and publishes command texts in read-only variables,
// so that both are set before a command does its work.
void pop_command_id(VuMachine &m) {
    VuString *id = pop_string(m);
    tss_ivset_str(tcpiv::cmd_id, string_text(id));
    if (id != nullptr) release_string(id);
}

void show_command(const char *text, bool mirrored) {
    tss_ivset_str(iv::command, text);
    // Without `mirrored`, _mcommand keeps its earlier text.
    if (mirrored) tss_ivset_str(iv::mcommand, text);
    vu_think();
}
