// Fuzz target: any bytes decoded as a stored event record, twice in a row
// so that values carried over from an earlier record are exercised too.
#include <cstddef>
#include <cstdint>

#include "reports/common/event_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    DecodedEvents decoded;
    size_t half = size / 2;
    decode_event_blob(data, half, decoded);
    decode_event_blob(data + half, size - half, decoded);
    return 0;
}
