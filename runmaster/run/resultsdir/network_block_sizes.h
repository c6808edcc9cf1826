// The block sizes of the agent protocol's writes and reads, read once from
// the environment: ZR_AGENT_* in agent mode, else ZR_MASTER_*; write 4096
// and read 16384 by default, at most 16384, and the default for 0 or less.
#pragma once

struct NetworkBlockSizes {
    int write_block;
    int read_block;
};

NetworkBlockSizes network_block_sizes(bool agent_mode);
