// EventBlob decoding (layouts in platform/evlog/evlog.h). Each text is
// assigned into the record's string, whose storage is reused from event to
// event, so a long pass allocates nothing per event.
#include "reports/common/event_decoder.h"

#include <cstring>

#include "platform/evlog/evlog.h"
#include "reports/common/event_type_table.h"

namespace {

constexpr uint8_t kUserDefinedType = 0;
constexpr uint8_t kEnvironmentConnectionLetter = 'n';
constexpr std::size_t kUserDefinedNameStart = 28;
constexpr std::size_t kUserHeader = EVLOG_USER_RECORD_SIZE;
constexpr std::size_t kEnvironmentHeader = EVLOG_ENVIRONMENT_RECORD_SIZE;
constexpr std::size_t kScriptHeader = EVLOG_SCRIPT_RECORD_SIZE;

bool is_server_connection_type(uint8_t type) { return type >= 46 && type <= 48; }

// Copies the first `header` bytes of the blob into `out`, zero-padded.
template <typename Header>
Header read_header(const uint8_t *blob, std::size_t size, std::size_t header) {
    Header out;
    // Fields past the end of a short blob, or past the header size of the record's class, read as
    // zero instead of as leftover stack bytes.
    std::memset(&out, 0, sizeof out);
    std::memcpy(&out, blob, size < header ? size : header);
    return out;
}

// The text of a record: bytes [from, length) of the blob, `length` cut to
// the blob's size.
std::size_t text_end(const uint8_t *blob, std::size_t size) {
    // Reading the length byte needs a blob of at least two bytes, which decode_event_blob ensures.
    // A length byte of 40 in a 36-byte blob gives 36, so no text is read past the blob.
    std::size_t length = blob[1];
    return length < size ? length : size;
}

const char *chars(const uint8_t *p) { return reinterpret_cast<const char *>(p); }

void decode_command(const uint8_t *blob, std::size_t size, int cls, DecodedEvents &d) {
    // The class sets both how many bytes are copied into the shared record layout and where the
    // name begins for every type but the user-defined one.
    std::size_t header = cls == 1   ? std::size_t{EVLOG_CLASS1_HEADER_SIZE}
                         : cls == 2 ? std::size_t{EVLOG_CLASS2_HEADER_SIZE}
                                    : std::size_t{EVLOG_CLASS3_HEADER_SIZE};
    auto r = read_header<EvlogCommandRecord>(blob, size, header);
    ReportEvent &e = d.event;
    e.type = r.type;
    e.length = r.length;
    e.status = r.status;
    e.group = r.group;
    e.count = r.count;
    e.executable_count = r.executable_count;
    e.source_line = r.source_line;
    e.data_offset = r.data_offset;
    e.data_length = r.data_length;
    e.stamp1 = r.stamp1;
    // Stamps the class lacks are skipped, not copied, because the zero padding in r would
    // overwrite the values kept from an earlier record.
    if (cls >= 2) e.stamp2 = r.stamp2;
    if (cls == 3) {
        e.stamp3 = r.stamp3;
        e.stamp4 = r.stamp4;
        e.connection_id3 = r.connection_id;
    }
    e.group_word = e.group_word2 = r.group;
    e.count_word = static_cast<uint16_t>(r.count);
    e.executable_word = r.executable_count;
    if (cls == 3)
        e.connection_id = r.connection_id;
    else if (cls == 2 && is_server_connection_type(r.type))
        e.connection_id = r.stamp2;
    else
        e.connection_id = d.running_connection_id;

    std::size_t end = text_end(blob, size);
    // Unlike the stamps, these are cleared for every command, so an event without a second pair
    // does not show the pair of the one before.
    e.second_offset = e.second_length = 0;
    if (r.type == kUserDefinedType) {
        // The name from offset 28 up to its NUL, then the second text to the length.
        std::size_t from = kUserDefinedNameStart < end ? kUserDefinedNameStart : end;
        const void *nul = std::memchr(blob + from, 0, end - from);
        // Without a NUL the name takes everything up to end and the second text becomes empty.
        // With end 40 and the NUL at 33, the name is bytes 28 to 32 and the second text bytes 34
        // to 39.
        std::size_t name_end = nul ? static_cast<std::size_t>(static_cast<const uint8_t *>(nul) - blob) : end;
        e.name.assign(chars(blob + from), name_end - from);
        std::size_t second_from = name_end + 1 < end ? name_end + 1 : end;
        e.second_text.assign(chars(blob + second_from), end - second_from);
        return;
    }
    // A length shorter than the header would make the unsigned end - from wrap to a huge count;
    // the clamp turns it into an empty name.
    std::size_t from = header < end ? header : end;
    const void *nul = std::memchr(blob + from, 0, end - from);
    if (!nul) {
        e.name.assign(chars(blob + from), end - from);
        return;
    }
    std::size_t name_end = static_cast<std::size_t>(static_cast<const uint8_t *>(nul) - blob);
    e.name.assign(chars(blob + from), name_end - from);
    // Only a whole pair of u32 after the NUL is taken as the second data.
    if (end - (name_end + 1) >= 8) {
        // The pair follows a name of any length and may be unaligned, hence memcpy. With the NUL
        // at 30, an end of 39 leaves exactly the 8 bytes needed, 31 to 38; an end of 38 leaves 7
        // and both fields stay 0.
        std::memcpy(&e.second_offset, blob + name_end + 1, 4);
        std::memcpy(&e.second_length, blob + name_end + 5, 4);
    }
}

void decode_user(const uint8_t *blob, std::size_t size, DecodedEvents &d) {
    auto r = read_header<EvlogUserRecord>(blob, size, kUserHeader);
    UserRecord &u = d.user;
    u.type = r.type;
    u.length = r.length;
    u.byte2 = r.unused2;
    u.name_length = r.name_length;
    u.data_file_number = r.data_file_number;
    u.word8 = r.unused8;
    u.start_time = r.start_time;
    u.user_number = r.user_number;
    u.index = r.user_index + 1;
    u.data_base_offset = r.data_base_offset;
    u.log_version = r.log_version;
    std::size_t from = kUserHeader < size ? kUserHeader : size;
    // The name is bounded by its own length byte and the blob's size, not by the record's length
    // byte. Since from is at most size, the subtraction cannot wrap.
    std::size_t n = r.name_length < size - from ? r.name_length : size - from;
    u.name.assign(chars(blob + from), n);
}

void decode_environment(const uint8_t *blob, std::size_t size, DecodedEvents &d) {
    auto r = read_header<EvlogEnvironmentRecord>(blob, size, kEnvironmentHeader);
    EnvironmentRecord &v = d.environment;
    v.type = r.type;
    v.length = r.length;
    v.letter = r.letter;
    v.index = r.index;
    v.value = r.value;
    // This outlives the record: command events decoded later take it as their connection id until
    // another record with this letter replaces it.
    if (r.letter == kEnvironmentConnectionLetter) d.running_connection_id = r.value;
    // The text runs to the blob's end (not the length byte).
    if (size > kEnvironmentHeader) v.text.assign(chars(blob + kEnvironmentHeader), size - kEnvironmentHeader);
}

void decode_script(const uint8_t *blob, std::size_t size, DecodedEvents &d) {
    auto r = read_header<EvlogScriptRecord>(blob, size, kScriptHeader);
    ScriptRecord &s = d.script;
    s.type = r.type;
    s.length = r.length;
    s.kind = r.kind;
    s.value1 = r.value1;
    s.value2 = r.value2;
    // A length byte equal to the header size means that no name follows, and the name of an
    // earlier script record stays.
    if (r.length != kScriptHeader) {
        std::size_t end = text_end(blob, size);
        std::size_t from = kScriptHeader < end ? kScriptHeader : end;
        s.name.assign(chars(blob + from), end - from);
    }
}

}  // namespace

// Returns the class that was decoded, which tells the caller which of the records in decoded is
// fresh. 0 means an empty blob or a type without a class, and decoded is then untouched.
int decode_event_blob(const uint8_t *blob, std::size_t size, DecodedEvents &decoded) {
    if (!blob || size == 0) return 0;
    int cls = event_class(blob[0]);
    if (size < 2) {
        // Not even a length byte: decoded as a record of length 0.
        uint8_t padded[2] = {blob[0], 0};
        // The padded copy is two bytes long, so the call recurses only once. Its length of 0
        // leaves a command event with an empty name and zero in the header fields that its class
        // carries after the type.
        return cls == 0 ? 0 : decode_event_blob(padded, 2, decoded);
    }
    switch (cls) {
    case 1:
    case 2:
    case 3: decode_command(blob, size, cls, decoded); break;
    case 4: decode_user(blob, size, decoded); break;
    case 5: decode_environment(blob, size, decoded); break;
    case 6: decode_script(blob, size, decoded); break;
    default: return 0;
    }
    return cls;
}
