// Decodes one stored EventBlob into the reader's records by its type's
// record class. The blob is read only within its size: a record shorter
// than its class's header reads as if padded with zero bytes, and a length
// byte that runs past the blob is cut to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reports/common/decoded_events.h"

// Returns the record class decoded (1 to 6), or 0 for an empty blob or a
// type of class 0 (nothing is changed then).
int decode_event_blob(const uint8_t *blob, std::size_t size, DecodedEvents &decoded);
