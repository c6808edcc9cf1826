// copy_user_log: one user log loaded whole through evlog, its user-start
// records pointed at the user's data in the merged data file, optionally
// turned to the other byte order record by record (the header last).
#include <cstring>

#include "base/byte_order.h"
#include "platform/evlog/evlog.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/logmerge/log_merge.h"

namespace {

// A log whose first word, read little-endian, is above this is big-endian
// (the first word is the 52-byte header record's size).
constexpr uint32_t kBigEndianFirstWord = 16000000;

bool log_is_big_endian(const void *image) {
    const uint8_t *b = static_cast<const uint8_t *>(image);
    uint32_t first = zr::load_u32(b, false);
    return static_cast<int32_t>(first) > static_cast<int32_t>(kBigEndianFirstWord);
}

}  // namespace

int copy_user_log(const char *name, bool swap, long long data_offset, void **image, uint32_t *size,
                  unsigned short *code) {
    if (name == nullptr || name[0] == '\0' || image == nullptr || size == nullptr || code == nullptr) return 1;
    *code = LogFileOpen(name, EVLOG_MODE_LOAD);
    if (*code == EVLOG_OK) *code = LogFileGetStartLogFilePtr(image);
    if (*code == EVLOG_OK) *code = LogFileGetSize(size);
    int ends_with_marker = 1;
    if (*code == EVLOG_OK) *code = IsLastByteEOF(&ends_with_marker);
    if (*code != EVLOG_OK) return 2;
    if (!ends_with_marker) ++*size;
    const bool big_endian = *size >= 4 && log_is_big_endian(*image);

    EvlogEvent event;
    EventInit(&event);
    unsigned short status = LogFileGetFirstEvent(&event);
    int result = 0;
    while (status == EVLOG_OK) {
        uint32_t blob_size = 0;
        void *blob = nullptr;
        status = LogFileGetBlobSize(&blob_size);
        if (status == EVLOG_OK && blob_size > 0) status = LogFileGetBlobPtr(&blob);
        if (status != EVLOG_OK) break;
        uint8_t *record = static_cast<uint8_t *>(blob);
        if (event.type == EVLOG_TYPE_BLOB && record != nullptr && record[0] == '+' && data_offset >= 0 &&
            blob_size >= EVLOG_USER_START_BASE_OFFSET + 4)
            zr::store_u32(record + EVLOG_USER_START_BASE_OFFSET, static_cast<uint32_t>(data_offset), big_endian);
        if (swap && record != nullptr) {
            int record_class = EvlogEventTypeClass(record[0]);
            if (record_class < 1 || record_class > 6) {
                master_print("Unknown record type %c(%d)\n", record[0], record[0]);
                result = 3;
                break;
            }
            status = EvlogByteSwapBlob(record, blob_size);
            if (status != EVLOG_OK) break;
        }
        if (swap && (status = LogFileByteSwapEvent()) != EVLOG_OK) break;
        if (event.type == EVLOG_TYPE_END) break;
        status = LogFileGetNextEvent(&event);
    }
    EventClear(&event);
    if (result != 0) return result;
    if (status == EVLOG_END_OF_LOG) status = EVLOG_OK;
    if (status == EVLOG_OK && swap) status = LogFileByteSwapFirstEvent();
    *code = status;
    return status == EVLOG_OK ? 0 : 2;
}
