// Reading the network block sizes.
#include "runmaster/run/resultsdir/network_block_sizes.h"

#include <cstdlib>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_setting_table.h"

namespace {

// Picks the write and read block sizes from settings that depend on the mode, and logs the
// defaults and the result. Each size is settled on its own, so one may be set while the other
// keeps its default.
constexpr int kDefaultWrite = 4096, kDefaultRead = 16384, kLargest = 16384;

int block_size(MasterSetting variable, int fallback) {
    const char *text = master_setting_value(variable);
    if (text == nullptr) return fallback;
    // Text that does not start with a number gives 0 and so the default, while "8k" counts as 8.
    long value = std::strtol(text, nullptr, 10);
    if (value <= 0) return fallback;
    // Compared as long before narrowing, so 20000 or a huge number becomes 16384 instead of
    // wrapping.
    return value > kLargest ? kLargest : static_cast<int>(value);
}

}  // namespace

NetworkBlockSizes network_block_sizes(bool agent_mode) {
    master_debug("Network Blocksize Defaults: Write = %d, Read = %d, Max = %d\n", kDefaultWrite, kDefaultRead,
                 kLargest);
    NetworkBlockSizes sizes{
        block_size(agent_mode ? MasterSetting::ZR_AGENT_WRITE_NETBLOCKSZ : MasterSetting::ZR_MASTER_WRITE_NETBLOCKSZ,
                   kDefaultWrite),
        block_size(agent_mode ? MasterSetting::ZR_AGENT_READ_NETBLOCKSZ : MasterSetting::ZR_MASTER_READ_NETBLOCKSZ,
                   kDefaultRead)};
    master_debug("Actual Network Read Blocksize = %d\n", sizes.read_block);
    master_debug("Actual Network Write Blocksize = %d\n", sizes.write_block);
    return sizes;
}
