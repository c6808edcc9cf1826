// The datapool built-ins 146-150 (datapool_open, _close, _rewind, _fetch,
// _value) over the services' datapools: the access flags of the call and
// of the script's DATAPOOL_CONFIG are combined and checked, and the open
// datapools are kept in a list (newest first).
#pragma once

// Installs the five built-ins into the machine's built-in table.
void install_datapools_builtins();
