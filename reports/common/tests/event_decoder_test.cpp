// Decoding of stored records into the reader's records: the fields of each
// class, the values that carry over from earlier records, and records cut
// short, which must never be read past their end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "reports/common/event_decoder.h"
#include "tests/fixtures/event_log_builder.h"

namespace {

using zrtest::Blob;
using zrtest::CommandEvent;

int decode(const Blob &b, DecodedEvents &d) {
    // An exact-size heap copy, so that a read past the end is caught by ASan.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[b.size() ? b.size() : 1]);
    if (!b.empty()) std::memcpy(copy.get(), b.data(), b.size());
    return decode_event_blob(copy.get(), b.size(), d);
}

Blob command(uint8_t type, const std::string &name, bool with_second = false, uint32_t second_offset = 0,
             uint32_t second_length = 0) {
    CommandEvent ev;
    ev.type = type;
    ev.status = 1;
    ev.group = 3;
    ev.count = 0x12345;
    ev.executable_count = 17;
    ev.source_line = 42;
    ev.stamps[0] = 1000;
    ev.stamps[1] = 2000;
    ev.stamps[2] = 3000;
    ev.stamps[3] = 4000;
    ev.connection_id = 9;
    ev.name = name;
    return zrtest::command_blob(ev, 100, 20, with_second, second_offset, second_length);
}

TEST(ReportsEventDecoder, CommandFieldsAndSecondData) {
    DecodedEvents d;
    ASSERT_EQ(decode(command(85, "cmd1"), d), 3);  // http_request, class 3
    const ReportEvent &e = d.event;
    EXPECT_EQ(e.type, 85);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.group, 3);
    EXPECT_EQ(e.count, 0x12345u);
    EXPECT_EQ(e.count_word, 0x2345);
    EXPECT_EQ(e.executable_count, 17);
    EXPECT_EQ(e.executable_word, 17);
    EXPECT_EQ(e.source_line, 42);
    EXPECT_EQ(e.group_word, 3);
    EXPECT_EQ(e.group_word2, 3);
    EXPECT_EQ(e.data_offset, 100u);
    EXPECT_EQ(e.data_length, 20u);
    EXPECT_EQ(e.stamp1, 1000u);
    EXPECT_EQ(e.stamp2, 2000u);
    EXPECT_EQ(e.stamp3, 3000u);
    EXPECT_EQ(e.stamp4, 4000u);
    EXPECT_EQ(e.connection_id, 9u);
    EXPECT_EQ(e.connection_id3, 9u);
    EXPECT_EQ(e.name, "cmd1");
    EXPECT_EQ(e.second_offset, 0u);
    EXPECT_EQ(e.second_length, 0u);

    ASSERT_EQ(decode(command(58, "cmd2", true, 77, 88), d), 1);
    EXPECT_EQ(e.name, "cmd2");
    EXPECT_EQ(e.second_offset, 77u);
    EXPECT_EQ(e.second_length, 88u);
    // A class-1 record carries no stamp 2..4 and no class-3 connection id.
    EXPECT_EQ(e.stamp2, 2000u);
    EXPECT_EQ(e.stamp4, 4000u);
    EXPECT_EQ(e.connection_id3, 9u);
}

TEST(ReportsEventDecoder, ConnectionIdComesFromTheRecordOrTheLastServerConnection) {
    DecodedEvents d;
    decode(command(58, "a"), d);
    EXPECT_EQ(d.event.connection_id, 0u);  // no "n" yet
    decode(zrtest::environment_blob('n', 0, 7, ""), d);
    decode(command(58, "b"), d);
    EXPECT_EQ(d.event.connection_id, 7u);
    decode(command(47, "connect"), d);  // server_connect: stamp 2
    EXPECT_EQ(d.event.connection_id, 2000u);
    decode(command(101, "exec"), d);  // class 2, not 46-48
    EXPECT_EQ(d.event.connection_id, 7u);
}

TEST(ReportsEventDecoder, UserDefinedHasNameAndSecondText) {
    Blob b(28, 0);
    b[0] = 0;
    b[2] = 1;
    const char text[] = "mytimer\0the note";
    b.insert(b.end(), text, text + sizeof text - 1);
    b[1] = static_cast<uint8_t>(b.size());
    DecodedEvents d;
    ASSERT_EQ(decode(b, d), 2);
    EXPECT_EQ(d.event.name, "mytimer");
    EXPECT_EQ(d.event.second_text, "the note");
    EXPECT_EQ(d.event.second_offset, 0u);
    EXPECT_EQ(d.event.second_length, 0u);
}

TEST(ReportsEventDecoder, UserEnvironmentAndScriptRecords) {
    DecodedEvents d;
    ASSERT_EQ(decode(zrtest::user_blob(43, 12, 4, "alice", 1700000000, 3, 512, 29), d), 4);
    EXPECT_EQ(d.user.type, 43);
    EXPECT_EQ(d.user.index, 5u);
    EXPECT_EQ(d.user.user_number, 12u);
    EXPECT_EQ(d.user.name, "alice");
    EXPECT_EQ(d.user.name_length, 5);
    EXPECT_EQ(d.user.start_time, 1700000000u);
    EXPECT_EQ(d.user.data_file_number, 3u);
    EXPECT_EQ(d.user.data_base_offset, 512u);
    EXPECT_EQ(d.user.log_version, 29);

    ASSERT_EQ(decode(zrtest::environment_blob('C', 2, 5, "client text"), d), 5);
    EXPECT_EQ(d.environment.letter, 'C');
    EXPECT_EQ(d.environment.index, 2);
    EXPECT_EQ(d.environment.value, 5u);
    EXPECT_EQ(d.environment.text, "client text");
    decode(zrtest::environment_blob('d', 0, 6, ""), d);  // no text: the old one stays
    EXPECT_EQ(d.environment.letter, 'd');
    EXPECT_EQ(d.environment.value, 6u);
    EXPECT_EQ(d.environment.text, "client text");

    ASSERT_EQ(decode(zrtest::script_blob('b', 11, 22, "Task1"), d), 6);
    EXPECT_EQ(d.script.kind, 'b');
    EXPECT_EQ(d.script.value1, 11u);
    EXPECT_EQ(d.script.value2, 22u);
    EXPECT_EQ(d.script.name, "Task1");
    decode(zrtest::script_blob('B', 1, 2, ""), d);  // length 12: the name stays
    EXPECT_EQ(d.script.kind, 'B');
    EXPECT_EQ(d.script.name, "Task1");
}

TEST(ReportsEventDecoder, ReservedAndEmptyRecordsDecodeNothing) {
    DecodedEvents d;
    EXPECT_EQ(decode(Blob{5, 2}, d), 0);
    EXPECT_EQ(decode(Blob{200, 2}, d), 0);
    EXPECT_EQ(decode(Blob{}, d), 0);
}

// Records cut at every length, and length bytes that overstate the blob:
// each decodes within the blob (ASan checks), with the text it holds.
TEST(ReportsEventDecoder, ShortRecordsStayInsideTheBlob) {
    Blob user_defined(28, 0);
    user_defined[0] = 0;
    user_defined.push_back('x');
    user_defined[1] = 200;
    const Blob blobs[] = {command(85, "cmd", true, 1, 2),
                          command(58, "name"),
                          command(101, "sql"),
                          user_defined,
                          zrtest::user_blob(43, 1, 0, "bob", 0, 0, 0, 29),
                          zrtest::environment_blob('n', 0, 3, "t"),
                          zrtest::script_blob('b', 1, 2, "Task")};
    for (const Blob &full : blobs) {
        for (std::size_t n = 1; n <= full.size(); ++n) {
            Blob cut(full.begin(), full.begin() + static_cast<long>(n));
            DecodedEvents d;
            EXPECT_NE(decode(cut, d), 0) << int(full[0]) << " cut to " << n;
        }
        Blob overstated = full;
        overstated[1] = 255;
        DecodedEvents d;
        decode(overstated, d);
    }
    // A user record naming more bytes than it holds takes what is there.
    Blob user = zrtest::user_blob(43, 1, 0, "bob", 0, 0, 0, 29);
    user[3] = 60;
    DecodedEvents d;
    decode(user, d);
    EXPECT_EQ(d.user.name, "bob");
    // A name whose NUL leaves fewer than eight bytes has no second data.
    Blob half = command(58, "ab", true, 5, 6);
    half.resize(half.size() - 3);
    half[1] = static_cast<uint8_t>(half.size());
    decode(half, d);
    EXPECT_EQ(d.event.name, "ab");
    EXPECT_EQ(d.event.second_offset, 0u);
}

}  // namespace
