// Formatted input and output of VU scripts: printf, fprintf, sprintf and
// scanf, fscanf, sscanf. Formats are checked against the VU arguments and
// rewritten for the C library of a 64-bit system (long conversions for the
// 32-bit VU integers, bounded widths for input strings).
#pragma once

// Installs the six built-ins in the machine's built-in table.
void install_formatted_io_builtins();
