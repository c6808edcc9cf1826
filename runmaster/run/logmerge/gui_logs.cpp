// The GUI logs the host is told about before the run.
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/logmerge/log_merge.h"

namespace {
GuiLogSink gui_log_sink = nullptr;
}

void set_gui_log_sink(GuiLogSink sink) { gui_log_sink = sink; }

// The count covers every listed agent, even a repeated host or one outside 1 to 255, while the
// table marks each valid host once. Local users with hosts {3, 3, 300} give a count of 4 but marks
// only at 0 and 3.
GuiLogInfo register_gui_logs(bool local_gui_users, const std::vector<int> &gui_agent_host_indices) {
    GuiLogInfo info;
    if (local_gui_users) {
        info.table[0] = 1;
        ++info.count;
    }
    for (int host : gui_agent_host_indices) {
        ++info.count;
        if (host >= 1 && host < 256) info.table[host] = 1;
    }
    if (info.count == 0) return info;
    master_debug("Registering %d GUI Log(s):", static_cast<int>(info.count));
    for (int i = 0; i < 256; ++i)
        if (info.table[i]) master_debug(" %d", i);
    master_debug("\n");
    if (master_launch_mode() && gui_log_sink != nullptr) gui_log_sink(info);
    return info;
}
