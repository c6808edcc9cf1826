// A user played through the services (user start, a script, VU command
// events of classes 1 to 3 with texts, an environment change, the script end
// and the user end): evlog's reader walks the log back event by event with
// the same blobs and texts, and the log byte-swapped reads the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/evlog/evlog.h"
#include "platform/vusvc/vusvc.h"

namespace {

using Blob = std::vector<uint8_t>;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, which the callers notice through their size or content checks.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copying with memcpy allows any offset, which matters because fields that follow a command id can
// start at an odd address. The value is read in the host's byte order.
uint32_t u32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t u16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Every non-empty blob of a log, in order, through evlog's reader.
std::vector<Blob> walk(const std::string &path) {
    std::vector<Blob> blobs;
    // These are EXPECT checks because gtest's ASSERT macros return without a value and so can't be
    // used in a function that returns the blobs.
    EXPECT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), EVLOG_OK);
    unsigned short status = LogGetFirstEvent();
    while (status == EVLOG_OK) {
        uint32_t size = 0;
        EXPECT_EQ(LogGetBlobSize(&size), EVLOG_OK);
        if (size > 0) {
            void *blob = nullptr;
            EXPECT_EQ(LogGetBlobPtr(&blob), EVLOG_OK);
            const uint8_t *bytes = static_cast<const uint8_t *>(blob);
            // The bytes are copied because the blobs are used after LogClose, when the reader's
            // pointer can no longer be relied on.
            blobs.emplace_back(bytes, bytes + size);
        }
        status = LogGetNextEvent();
    }
    // The loop stops at any status other than EVLOG_OK, so this check separates a normal end from
    // a read error in the middle of the log.
    EXPECT_EQ(status, EVLOG_END_OF_LOG);
    LogClose();
    return blobs;
}

// A copy of the log with every record in the other byte order.
void write_swapped(const std::string &from, const std::string &to) {
    // The copy is made in file context 2 and context 1 is selected again at the end, so callers
    // carry on in the context they had.
    ASSERT_EQ(LogFileSetContext(2), EVLOG_OK);
    ASSERT_EQ(LogFileOpen(from.c_str(), EVLOG_MODE_LOAD), EVLOG_OK);
    EvlogEvent event;
    EventInit(&event);
    unsigned short status = LogFileGetFirstEvent(&event);
    while (status == EVLOG_OK) {
        uint32_t size = 0;
        // The blob's size and address are fetched and its content is swapped before the event
        // around it is swapped.
        ASSERT_EQ(LogFileGetBlobSize(&size), EVLOG_OK);
        if (size > 0) {
            void *blob = nullptr;
            ASSERT_EQ(LogFileGetBlobPtr(&blob), EVLOG_OK);
            ASSERT_EQ(EvlogByteSwapBlob(blob, size), EVLOG_OK);
        }
        ASSERT_EQ(LogFileByteSwapEvent(), EVLOG_OK);
        status = LogFileGetNextEvent(&event);
    }
    ASSERT_EQ(status, EVLOG_END_OF_LOG);
    // The first record of the file has a swap call of its own, made after the walk has ended. The
    // byte-swap test checks its effect on the first four bytes of the file.
    ASSERT_EQ(LogFileByteSwapFirstEvent(), EVLOG_OK);
    void *image = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(LogFileGetStartLogFilePtr(&image), EVLOG_OK);
    ASSERT_EQ(LogFileGetSize(&size), EVLOG_OK);
    // The image is written out before LogFileClose, while the pointer still belongs to an open
    // log.
    std::ofstream(to, std::ios::binary).write(static_cast<const char *>(image), size);
    EventClear(&event);
    LogFileClose();
    LogFileSetContext(1);
}

// One command record as an emulation fills it: type, status, group, count
// and the stamps.
std::vector<uint8_t> command_record(int size, uint8_t type, uint8_t group, uint32_t count) {
    // After the writes below, byte 1 and bytes 8 to 19 still hold the filler. The reader test
    // checks those places for the record length, command count, line number, text offset and text
    // length, so a field left unfilled shows up as 0xEE bytes.
    std::vector<uint8_t> record(static_cast<size_t>(size), 0xEE);  // bytes the services must fill
    record[0] = type;
    record[2] = 1;
    record[3] = group;
    std::memcpy(&record[4], &count, 4);
    // A stamp is 1000 plus its own offset, so a shifted field would show a wrong number. A 24-byte
    // record gets one stamp, 1020 at offset 20; a 40-byte record gets five, up to 1036 at offset
    // 36.
    for (int at = 20; at + 4 <= size; at += 4) {
        uint32_t stamp = 1000u + static_cast<uint32_t>(at);
        std::memcpy(&record[static_cast<size_t>(at)], &stamp, 4);
    }
    return record;
}

// Each test gets a fresh directory, but the service's variables belong to the process and outlast
// a test. Tests therefore set the user number and log names they need, and clear variable 58 after
// using it.
class VusvcUserPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vusvc-playback-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Plays the user and returns the log's path.
    std::string play() {
        // The user number, directory and file names are set before tss_init_log, which creates the
        // files under those names. The configuration is logged before tss_init_ivs, and the script
        // name is set after it so that the reset can't remove it.
        tss_init_clock(0, 0);
        EXPECT_EQ(tss_init_env(), 0);
        EXPECT_EQ(tss_ivset_int(6, 7), 0);
        EXPECT_EQ(TSSContext(TSS_CTX_USER_DIR, dir.c_str()), 0);
        EXPECT_EQ(TSSContext(TSS_CTX_LOG_NAME, "/u007"), 0);
        EXPECT_EQ(TSSContext(TSS_CTX_DATA_NAME, "/d007"), 0);
        EXPECT_EQ(tss_init_log(), 0);
        EXPECT_EQ(tss_log_configuration(-1, 0, 0, 0), 0);
        EXPECT_EQ(tss_init_ivs(), 0);
        EXPECT_EQ(tss_log_user_start(0, 0), 0);
        EXPECT_EQ(tss_env_log(), 0);
        tss_ivset_str(49, "login.s");
        EXPECT_EQ(tss_script_start_blob(0), 0);
        for (const Command &c : commands) {
            // The service takes the command count, line and command id from variables 5, 4 and 50,
            // not from the record. They must be set before the command is logged; the count starts
            // from 0, so the first command carries 1.
            tss_ivadj_int(5, 1);
            tss_ivset_int(4, c.line);
            tss_ivset_str(50, c.id);
            std::vector<uint8_t> record = command_record(c.size, c.type, c.group, c.count);
            EXPECT_EQ(tss_log_vu_command(c.size, record.data(), static_cast<int>(std::strlen(c.text)), c.text, c.target,
                                         static_cast<int>(std::strlen(c.note)), c.note),
                      0);
        }
        // These changes come after the full dump made by tss_env_log, so they must appear as the
        // last two environment records, in this order.
        tss_env_value think{TSS_ENV_INT, 2500, nullptr, nullptr};
        EXPECT_EQ(tss_env_set(0, &think), 0);
        tss_env_value path{TSS_ENV_TEXT, 0, "/img/a", nullptr};
        EXPECT_EQ(tss_env_set(28, &path), 0);  // Image_path
        EXPECT_EQ(tss_log_script_end(), 0);
        EXPECT_EQ(tss_log_user_end(0), 0);
        EXPECT_EQ(tss_close_log(), 0);
        return dir + "/u007";
    }

    // The size is that of the fixed part of the record; the id is stored right behind it. The
    // target may be null, but the note must not be, because play() takes its strlen.
    struct Command {
        int size;
        uint8_t type, group;
        uint32_t count;
        int line;
        const char *id, *text, *target, *note;
    };
    // The rows cover the three fixed sizes 24, 28 and 40, and the cases of no second text, a note
    // alone and a target alone. The first text ends in a backslash and the letter r, two
    // characters, so it is 7 bytes long.
    const std::vector<Command> commands = {
        {24, 58, 1, 5, 12, "send_1", "hello\\r", nullptr, ""},
        {28, 97, 6, 9, 14, "sock_2", "GET / HTTP/1.0\n", nullptr, "unread output\n"},
        {40, 85, 4, 200, 20, "http_3", "HTTP/1.1 200 OK\n", "server:80", ""},
    };
    std::string dir;
};

TEST_F(VusvcUserPlayback, ReaderWalksTheEventsBackWithTheirTexts) {
    std::string log = play();
    std::string data = read_file(dir + "/d007");
    std::vector<Blob> blobs = walk(log);

    // user start, the environment, script start, 3 commands, one change, script end, user end
    ASSERT_GE(blobs.size(), 8u);
    EXPECT_EQ(blobs.front()[0], 43);
    EXPECT_EQ(u32(&blobs.front()[16]), 7u);         // user number
    EXPECT_EQ(u32(&blobs.front()[24]), 0u);         // data base offset
    EXPECT_EQ(u16(&blobs.front()[28]) & 0xFF, 29);  // layout level
    EXPECT_EQ(blobs.back()[0], 44);

    // These hold pointers into blobs, so blobs must not grow or shrink while they are in use.
    std::vector<const Blob *> commands_seen, scripts, environment;
    for (const Blob &b : blobs) {
        if (b[0] == 58 || b[0] == 97 || b[0] == 85) commands_seen.push_back(&b);
        if (b[0] == 35) scripts.push_back(&b);
        if (b[0] == 33) environment.push_back(&b);
    }
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ((*scripts[0])[2], 'b');
    EXPECT_EQ((*scripts[1])[2], 'e');
    // The script name starts at byte 12 and ends at the record length in byte 1, with no closing
    // zero. For "login.s" that length is 12 + 7 = 19.
    EXPECT_EQ(std::string(scripts[0]->begin() + 12, scripts[0]->begin() + (*scripts[0])[1]), "login.s");

    ASSERT_EQ(commands_seen.size(), commands.size());
    const int header[] = {24, 28, 40};
    for (size_t i = 0; i < commands.size(); ++i) {
        const Blob &b = *commands_seen[i];
        const Command &c = commands[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(b[1], b.size());
        EXPECT_EQ(b[2], 1);
        EXPECT_EQ(b[3], c.group);
        EXPECT_EQ(u32(&b[4]), c.count);
        EXPECT_EQ(u16(&b[8]), i + 1);                           // _cmdcnt
        EXPECT_EQ(u16(&b[10]), static_cast<unsigned>(c.line));  // _lineno
        // The record holds an offset and a length; the text itself is in the data file. The sum is
        // taken in size_t so that a bad pair can't wrap around in 32 bits and pass the bounds
        // check.
        uint32_t offset = u32(&b[12]), length = u32(&b[16]);
        ASSERT_LE(static_cast<size_t>(offset) + length, data.size());
        EXPECT_EQ(data.substr(offset, length), c.text);
        EXPECT_EQ(u32(&b[20]), 1020u);
        std::string id(reinterpret_cast<const char *>(&b[static_cast<size_t>(header[i])]));
        EXPECT_EQ(id, c.id);
        // The id ends with a zero byte, and the optional offset and length of the second text
        // follow. For http_3 that pair starts at 40 + 6 + 1 = 47 and the record is 55 bytes long;
        // send_1 has no second text and ends at 24 + 6 + 1 = 31.
        size_t after = static_cast<size_t>(header[i]) + id.size() + 1;
        // Target and note share one stored text, target first, so the expected value is the two
        // joined.
        std::string second = std::string(c.target != nullptr ? c.target : "") + c.note;
        if (second.empty()) {
            EXPECT_EQ(b.size(), after);
        } else {
            ASSERT_EQ(b.size(), after + 8);
            EXPECT_EQ(data.substr(u32(&b[after]), u32(&b[after + 4])), second);
        }
    }
    // The changes after the full dump: Think_avg ('a', line 1, 2500), then
    // Image_path ('H') with its text after the 8-byte header.
    ASSERT_GE(environment.size(), 2u);
    const Blob &change = *environment[environment.size() - 2];
    EXPECT_EQ(change[2], 'a');
    EXPECT_EQ(change[3], 1);
    EXPECT_EQ(u32(&change[4]), 2500u);
    const Blob &text = *environment.back();
    EXPECT_EQ(text[2], 'H');
    // The text runs to the end of the blob without a closing zero, so the blob's own size gives
    // its length.
    EXPECT_EQ(std::string(text.begin() + 8, text.end()), "/img/a");
}

TEST_F(VusvcUserPlayback, LogStartsWithTheVtRecordTheCarverReads) {
    // The group name must be set before play(), because the configuration record is written early
    // in it. It is cleared afterwards so that later tests don't log it.
    tss_ivset_str(58, "Buyers [2]");
    std::string bytes = read_file(play());
    tss_ivset_str(58, nullptr);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    ASSERT_GT(bytes.size(), 52u + 60u);
    EXPECT_EQ(u32(p), 52u);
    EXPECT_EQ(p[32], 2);
    EXPECT_EQ(static_cast<uint8_t>(bytes.back()), 0xFF);
    size_t name = bytes.find("_QMS82");
    ASSERT_NE(name, std::string::npos);
    EXPECT_EQ(name, 52u + 52u);  // first property of the record after the header
    // The value is 'V' plus the user number padded to three digits, so user 7 gives "V007" and a
    // length of 4. The group name follows with its length, 10, at offset 34 and its text at offset
    // 36.
    EXPECT_EQ(p[name + 6], 4);
    EXPECT_EQ(bytes[name + 8], 'V');
    EXPECT_EQ(bytes.substr(name + 9, 3), "007");
    EXPECT_EQ(u16(p + name + 34), 10u);
    EXPECT_EQ(bytes.substr(name + 36, 10), "Buyers [2]");
}

// A four-digit uid: value length 5, four digits, the group two bytes further.
TEST_F(VusvcUserPlayback, FourDigitUidMovesTheGroupAsTheCarverExpects) {
    tss_ivset_int(6, 1234);
    tss_ivset_str(58, "G");
    // This test doesn't use play(), so it sets the directory and names itself. The configuration
    // record is enough here, and no user or script events are logged.
    ASSERT_EQ(TSSContext(TSS_CTX_USER_DIR, dir.c_str()), 0);
    ASSERT_EQ(TSSContext(TSS_CTX_LOG_NAME, "/u1234"), 0);
    ASSERT_EQ(TSSContext(TSS_CTX_DATA_NAME, "/d1234"), 0);
    ASSERT_EQ(tss_init_log(), 0);
    ASSERT_EQ(tss_log_configuration(-1, 0, 0, 0), 0);
    ASSERT_EQ(tss_close_log(), 0);
    tss_ivset_str(58, nullptr);
    std::string bytes = read_file(dir + "/u1234");
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    size_t name = bytes.find("_QMS82");
    ASSERT_NE(name, std::string::npos);
    ASSERT_GT(bytes.size(), name + 40);
    EXPECT_EQ(p[name + 6], 5);
    EXPECT_EQ(bytes.substr(name + 9, 4), "1234");
    // "V1234" is one byte longer than "V007", yet the group's length moves by two, from offset 34
    // to 36, and its text from 36 to 38. A reader that moved by one byte would miss both.
    EXPECT_EQ(u16(p + name + 36), 1u);
    EXPECT_EQ(bytes.substr(name + 38, 1), "G");
}

TEST_F(VusvcUserPlayback, ByteSwappedLogReadsTheSame) {
    std::string log = play();
    std::string swapped = dir + "/u007.swapped";
    write_swapped(log, swapped);
    std::string bytes = read_file(swapped);
    ASSERT_GE(bytes.size(), 4u);
    // The first record's length, 52 or 0x34, now has its high byte first. The explicit count of 4
    // is needed because a string built from the bare literal would end at its first zero byte.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\0\x34", 4));
    std::vector<Blob> original = walk(log);
    ASSERT_GE(original.size(), 8u);
    // The reader must turn the swapped records back into host order, so whole blobs are compared,
    // including their sizes and number fields.
    EXPECT_EQ(walk(swapped), original);
}

TEST_F(VusvcUserPlayback, TimersSyncPointsMessagesAndActivationAreLogged) {
    tss_ivset_int(6, 9);
    ASSERT_EQ(TSSContext(TSS_CTX_USER_DIR, dir.c_str()), 0);
    ASSERT_EQ(TSSContext(TSS_CTX_LOG_NAME, "/u009"), 0);
    ASSERT_EQ(TSSContext(TSS_CTX_DATA_NAME, "/d009"), 0);
    // The log is opened without play(), so there are no user or script records and the exact list
    // of event types can be checked below.
    ASSERT_EQ(tss_init_log(), 0);
    EXPECT_EQ(tss_activate(), 0);
    EXPECT_EQ(tss_activate(), 0);  // logged once
    EXPECT_EQ(TSSTimerStart("login", 100), 0);
    EXPECT_EQ(TSSTimerStop("login", 350, 0), 0);
    EXPECT_EQ(TSSSyncPoint("gate"), 0);
    EXPECT_EQ(TSSLogMessage("*** datapool_fetch: script = s, source = s ***\n", 5, 0), 0);
    EXPECT_EQ(tss_deactivate(), 0);
    EXPECT_EQ(tss_close_log(), 0);
    std::string data = read_file(dir + "/d009");
    std::vector<Blob> blobs = walk(dir + "/u009");
    std::vector<int> types;
    for (const Blob &b : blobs) types.push_back(b[0]);
    // The second activation adds no record, so 23 appears once. The timer start and stop give 26
    // and 27, the sync point 28, the message 0 and the deactivation 30.
    EXPECT_EQ(types, (std::vector<int>{23, 26, 27, 28, 0, 30}));
    ASSERT_EQ(blobs.size(), 6u);
    // The stop record carries both times, 100 and 350, so the duration can be worked out without
    // finding the start record.
    EXPECT_EQ(u32(&blobs[2][20]), 100u);
    EXPECT_EQ(u32(&blobs[2][24]), 350u);
    EXPECT_STREQ(reinterpret_cast<const char *>(&blobs[2][28]), "login");
    // The length is the 40-byte fixed part plus "gate" and its closing zero.
    EXPECT_EQ(blobs[3][1], 40 + 5);
    EXPECT_STREQ(reinterpret_cast<const char *>(&blobs[3][40]), "gate");
    const Blob &message = blobs[4];
    EXPECT_STREQ(reinterpret_cast<const char *>(&message[28]), "script_message");
    EXPECT_EQ(data.substr(u32(&message[12]), u32(&message[16])), "*** datapool_fetch: script = s, source = s ***\n");
    // The label "script_message" takes 14 bytes and a zero, so the message starts at 28 + 15 = 43.
    // It is held in the blob as well as in the data file, and comparing with the whole data file
    // shows that the other events wrote no text there.
    EXPECT_EQ(std::string(message.begin() + 28 + 15, message.end()), data);
}

TEST_F(VusvcUserPlayback, LogStillBeingWrittenIsBusy) {
    tss_ivset_int(6, 8);
    ASSERT_EQ(TSSContext(TSS_CTX_USER_DIR, dir.c_str()), 0);
    ASSERT_EQ(TSSContext(TSS_CTX_LOG_NAME, "/u008"), 0);
    ASSERT_EQ(TSSContext(TSS_CTX_DATA_NAME, "/d008"), 0);
    ASSERT_EQ(tss_init_log(), 0);
    std::string path = dir + "/u008";
    // Both ways of opening must report the log as busy while the service has it open. The same
    // path must open normally once tss_close_log has run, which shows that the refusal came from
    // the open log and not from the path.
    EXPECT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), EVLOG_BUSY);
    ASSERT_EQ(LogFileSetContext(2), EVLOG_OK);
    EXPECT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_PROBE), EVLOG_BUSY);
    LogFileSetContext(1);
    EXPECT_EQ(tss_close_log(), 0);
    EXPECT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), EVLOG_OK);
    LogClose();
}

TEST_F(VusvcUserPlayback, StaleDataFileOfAnEarlierRunIsNotKept) {
    // The old text goes under the data name that play() will use. The new run's first command text
    // must then start at offset 0, since an appended file would shift the stored offsets.
    std::ofstream(dir + "/d007") << "left over from yesterday";
    play();
    std::string data = read_file(dir + "/d007");
    EXPECT_EQ(data.find("left over"), std::string::npos);
    EXPECT_EQ(data.substr(0, 7), "hello\\r");
}

TEST_F(VusvcUserPlayback, CommandEventsNeedAnOpenLogAndAKnownLayout) {
    std::vector<uint8_t> record = command_record(24, 58, 1, 1);
    // This call relies on earlier tests having closed their logs. Any negative result will do
    // here, whereas the later refusals are checked by code.
    EXPECT_LT(tss_log_vu_command(24, record.data(), 0, "", nullptr, 0, ""), 0);  // no log
    play();
    ASSERT_EQ(tss_init_log(), 0);
    char detail[TSS_ERROR_TEXT_SIZE];
    int size = 0;
    // The record holds 24 bytes, so the unknown size must be refused before 32 bytes are read from
    // it. None of the layouts used in play() has that size.
    EXPECT_EQ(tss_log_vu_command(32, record.data(), 0, "", nullptr, 0, ""), -14);
    EXPECT_EQ(TSSErrorDetail(detail, &size), -14);
    EXPECT_NE(std::string(detail).find("32 bytes"), std::string::npos);
    record[0] = 43;  // a user record, not a command
    EXPECT_EQ(tss_log_vu_command(24, record.data(), 0, "", nullptr, 0, ""), -16);
    // The record still has type 43, so getting -15 and not -16 shows that a missing text with a
    // length is noticed before the type is checked.
    EXPECT_EQ(tss_log_vu_command(24, record.data(), 5, nullptr, nullptr, 0, ""), -15);
    // A long command id is cut so the record stays within 255 bytes.
    record[0] = 58;
    // The limit comes from the length in byte 1, which can't go beyond 255. With 24 fixed bytes, a
    // closing zero and 8 bytes for the note's offset and length, 222 of the 400 characters fit.
    std::string id(400, 'x');
    tss_ivset_str(50, id.c_str());
    EXPECT_EQ(tss_log_vu_command(24, record.data(), 0, "", nullptr, 4, "note"), 0);
    EXPECT_EQ(tss_close_log(), 0);
    std::vector<Blob> blobs = walk(dir + "/u007");
    ASSERT_FALSE(blobs.empty());
    // Taking the last record of type 58 picks the command with the long id even if other commands
    // of that type come before it.
    const Blob *last = nullptr;
    for (const Blob &b : blobs)
        if (b[0] == 58) last = &b;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->size(), 255u);
    EXPECT_EQ((*last)[1], 255);
}

}  // namespace
