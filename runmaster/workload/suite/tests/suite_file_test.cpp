// The suite reader: the header and RunTimeInfo checks of every revision,
// the suite name, bounds-checked access and the element-chain walker.
#include <gtest/gtest.h>

#include <functional>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/suite/suite_file.h"
#include "runmaster/workload/suite/tests/suite_image_builder.h"
#include "runmaster/workload/suite/tests/suite_test_fixture.h"

namespace {
// Runs the reader on suite images built from small plans, so the expected lengths, offsets and
// error numbers follow from the plan or from one changed word. The suite, settings and diagnostics
// are process-wide, so the fixture resets state around each test, and it makes a fatal error throw
// zrtest::FatalExit. Tests build an image with build_suite, often alter it, and hand it to
// read_suite_image, which reports a fatal error through a flag. They then inspect suite_file() or
// call the access functions on the loaded image.
class SuiteFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(1);
        reset_master_settings_for_tests();
        reset_master_diagnostics_for_tests();
        // Throwing in place of ending the process lets a test go on after a fatal error and look
        // at its message.
        set_termination_handler(zrtest::throw_fatal_exit);
        reset_suite_file();
    }
    void TearDown() override {
        reset_suite_file();
        reset_master_diagnostics_for_tests();
    }
    // One group is the least a readable suite can have, since NumGroups below 1 is fatal error 67.
    // Tests change this plan in one respect at a time.
    static SuitePlan one_group(int revision) {
        SuitePlan plan;
        plan.revision = revision;
        GroupSpec group;
        group.name = "g";
        group.chain.push_back(elements::delay(0, 5));
        plan.groups.push_back(group);
        return plan;
    }
    TempDir dir_;
};

TEST_F(SuiteFileTest, HeaderAndRunTimeInfoLengthsFollowTheRevision) {
    // The revisions sit on both sides of each change: the header grows between 9 and 10,
    // RunTimeInfo between 11 and 12.
    const struct {
        int revision;
        std::size_t header, rti;
    } cases[] = {{6, 60, 100}, {9, 60, 100}, {10, 80, 100}, {11, 80, 100}, {12, 80, 120}};
    for (const auto &c : cases) {
        SuitePlan plan = one_group(c.revision);
        // Both values are set for every revision, so a 0 read back below is due to the revision's
        // rules and not to the plan.
        plan.rti[RTI_IP_ALIASING] = 1;
        plan.rti[RTI_NUM_TRANSACTORS] = 7;
        bool fatal = false;
        const std::string output = read_suite_image(build_suite(plan), dir_.path(), &fatal);
        ASSERT_FALSE(fatal) << c.revision << output;
        const SuiteFile &suite = suite_file();
        EXPECT_EQ(suite.header_length, c.header) << c.revision;
        EXPECT_EQ(suite.runtime_info_length, c.rti) << c.revision;
        EXPECT_EQ(suite.rti.NumGroups.get(), 1);
        // Only the 120-byte form has NumTransactors; only revision 9 on
        // has IP aliasing.
        EXPECT_EQ(suite.rti.NumTransactors.get(), c.revision == 12 ? 7 : 0) << c.revision;
        EXPECT_EQ(suite.rti.EnableIPAliasing.get(), c.revision >= 9 ? 1 : 0) << c.revision;
        EXPECT_EQ(suite.switches.per_computer_counts, c.revision != 6);
        // Offset 8 of the header holds the stated total size, which decides how many bytes the
        // reader loads.
        EXPECT_EQ(suite.bytes.size(), static_cast<std::size_t>(get_i32(build_suite(plan), 8)));
    }
}

TEST_F(SuiteFileTest, SuiteTypeComesFromTheHeaderFromRevision11) {
    SuitePlan plan = one_group(11);
    plan.suite_type = 1;
    bool fatal = false;
    read_suite_image(build_suite(plan), dir_.path(), &fatal);
    ASSERT_FALSE(fatal);
    EXPECT_TRUE(is_computer_suite());
    // Revision 10 has no suite type word: user based, whatever the bytes.
    std::vector<unsigned char> old = build_suite(one_group(10));
    // Offset 64 lies past the 60 bytes of the short header but inside revision 10's 80, so this 1
    // is read into the header and must still be ignored.
    put_i32(old, 64, 1);
    // The suite read before was computer based, so this also shows that its type does not carry
    // over.
    read_suite_image(old, dir_.path(), &fatal);
    ASSERT_FALSE(fatal);
    EXPECT_FALSE(is_computer_suite());
}

TEST_F(SuiteFileTest, EveryHeaderErrorHasItsNumber) {
    const std::vector<unsigned char> good = build_suite(one_group(12));
    const long size = static_cast<long>(good.size());
    using Mutation = std::function<void(std::vector<unsigned char> &)>;
    // The mutations write to header offsets 4 (revision), 8 (total size) and 12 (RunTimeInfo
    // offset). RunTimeInfo starts at 80 in this image, hence 80 + RTI_NUM_GROUPS. Placing its 120
    // bytes at size - 119 makes them end at size + 1, one byte too far.
    const struct {
        const char *what;
        Mutation mutate;
        // Errors raised through master_fatal_user are looked up with fatal_id, those through
        // master_fatal_system with catalog_id.
        std::string id;
        long raw_n;
    } cases[] = {
        {"magic", [](auto &b) { b[1] = 'X'; }, fatal_id(60), 0},
        {"revision 5", [](auto &b) { put_i32(b, 4, 5); }, fatal_id(61), 0},
        {"revision 13", [](auto &b) { put_i32(b, 4, 13); }, fatal_id(62), 0},
        {"revision 0", [](auto &b) { put_i32(b, 4, 0); }, fatal_id(62), 0},
        {"size within header", [](auto &b) { put_i32(b, 8, 80); }, fatal_id(63), 0},
        {"no RunTimeInfo", [](auto &b) { put_i32(b, 12, 0); }, fatal_id(64), 0},
        {"RunTimeInfo inside header", [](auto &b) { put_i32(b, 12, 40); }, fatal_id(65), 0},
        {"RunTimeInfo past the end", [size](auto &b) { put_i32(b, 12, static_cast<int>(size - 119)); }, fatal_id(65),
         0},
        {"-n too large", [](auto &) {}, fatal_id(66), 65536},
        {"no groups", [](auto &b) { put_i32(b, 80 + RTI_NUM_GROUPS, 0); }, fatal_id(67), 0},
        {"negative scenarios", [](auto &b) { put_i32(b, 80 + RTI_NUM_SCENARIOS, -1); }, fatal_id(68), 0},
        {"negative start group", [](auto &b) { put_i32(b, 80 + RTI_START_GROUP_SIZE, -3); }, fatal_id(68), 0},
        {"size beyond the file", [size](auto &b) { put_i32(b, 8, static_cast<int>(size + 1)); }, catalog_id(8, 143), 0},
        {"shorter than 8 bytes", [](auto &b) { b.resize(6); }, catalog_id(8, 138), 0},
        {"header cut short", [](auto &b) { b.resize(40); }, catalog_id(8, 139), 0},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh copy of the good image, so only one rule is broken and the
        // error number can be tied to it.
        std::vector<unsigned char> image = good;
        c.mutate(image);
        bool fatal = false;
        const std::string output = read_suite_image(image, dir_.path(), &fatal, c.raw_n);
        EXPECT_TRUE(fatal) << c.what;
        EXPECT_NE(output.find(c.id), std::string::npos) << c.what << ": " << output;
    }
    // 65535 users are allowed.
    bool fatal = true;
    // The flag starts as true, so the check below passes only if the call clears it. Reading the
    // unchanged image also shows that the errors above come from the mutations.
    read_suite_image(good, dir_.path(), &fatal, 65535);
    EXPECT_FALSE(fatal);
}

TEST_F(SuiteFileTest, SuiteNameDropsFolderAndSssEnding) {
    EXPECT_EQ(suite_name_of("C:\\suites\\nightly.sss"), "nightly");
    EXPECT_EQ(suite_name_of("/tmp/x/nightly.sss"), "nightly");
    EXPECT_EQ(suite_name_of("a.sss"), "a");
    // Four bytes is the limit: cutting the ending here would leave an empty name, while "a.sss"
    // with five bytes is cut.
    EXPECT_EQ(suite_name_of(".sss"), ".sss");
    EXPECT_EQ(suite_name_of("dir/b.SSS"), "b.SSS");
    EXPECT_EQ(suite_name_of("plain"), "plain");
}

TEST_F(SuiteFileTest, RangeChecksRefuseOffsetsOutsideTheFile) {
    bool fatal = false;
    read_suite_image(build_suite(one_group(12)), dir_.path(), &fatal);
    ASSERT_FALSE(fatal);
    const long size = suite_size();
    // These two are the outermost ranges still accepted: the last four bytes, and an empty range
    // at the very end.
    EXPECT_NO_THROW(check_suite_range(size - 4, 4, "tail"));
    EXPECT_NO_THROW(check_suite_range(size, 0, "end"));
    // Each row breaks the rule in its own way: a negative offset, an end one byte past the file, a
    // start past the end, a negative length, and a length that would overflow if added to offset
    // 4.
    const struct {
        long long offset, length;
    } bad[] = {{-1, 4}, {size - 3, 4}, {size + 1, 0}, {0, -1}, {4, 0x7fffffffffffffffLL}};
    for (const auto &c : bad) {
        // GetCapturedStderr ends the capture, so each probe has to start a new one.
        testing::internal::CaptureStderr();
        EXPECT_THROW(check_suite_range(c.offset, c.length, "probe"), zrtest::FatalExit) << c.offset;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(fatal_id(920)), std::string::npos);
    }
    // A text without its NUL before the end of the file.
    std::vector<unsigned char> &bytes = suite_file().bytes;
    // Overwrites the last byte of the loaded image, so a text starting there has one byte left and
    // no NUL in it.
    bytes[static_cast<std::size_t>(size - 1)] = 'x';
    testing::internal::CaptureStderr();
    EXPECT_THROW(suite_text(size - 1, "name", nullptr), zrtest::FatalExit);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(fatal_id(923)), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_THROW(checked_count(-2, "records"), zrtest::FatalExit);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(fatal_id(929)), std::string::npos);
}

TEST_F(SuiteFileTest, ChainWalkerEndsAtZeroNextOffsetsAndLoops) {
    SuitePlan plan = one_group(12);
    // Each delay element takes 61 bytes, so the three start at first, first + 61 and first + 122.
    // The mutations below add 4 to reach an element's next-offset word.
    plan.groups[0].chain = {elements::delay(0, 1), elements::delay(0, 2), elements::delay(0, 3)};
    SuiteLayout layout;
    const std::vector<unsigned char> image = build_suite(plan, &layout);
    const long first = layout.group_chains[0];
    // Returns how many elements were seen, with the error output, or "end" if the walk reached the
    // group end. Reading a damaged chain is expected to succeed, because read_suite_file does not
    // follow chains.
    auto walk = [&](const std::function<void(std::vector<unsigned char> &)> &mutate) {
        std::vector<unsigned char> bytes = image;
        mutate(bytes);
        bool fatal = false;
        read_suite_image(bytes, dir_.path(), &fatal);
        EXPECT_FALSE(fatal);
        // Started after the read, so the captured text comes from the walk alone.
        testing::internal::CaptureStderr();
        int seen = 0;
        try {
            ElementChain chain(first);
            while (chain.type() != ELEMENT_GROUP_END) {
                ++seen;
                chain.advance();
            }
        } catch (const zrtest::FatalExit &) {
            return std::make_pair(seen, testing::internal::GetCapturedStderr());
        }
        // The capture has to be taken on this path too, or it would still be active when the next
        // walk starts its own.
        testing::internal::GetCapturedStderr();
        return std::make_pair(seen, std::string("end"));
    };
    EXPECT_EQ(walk([](auto &) {}), std::make_pair(3, std::string("end")));
    // Next offset 0 on the second element.
    auto zero = walk([&](auto &b) { put_i32(b, first + 61 + 4, 0); });
    EXPECT_NE(zero.second.find(fatal_id(921)), std::string::npos) << zero.second;
    // The third element points back to the first.
    auto loop = walk([&](auto &b) { put_i32(b, first + 122 + 4, -122); });
    // The count goes up before advance, so the third element is counted although the step away
    // from it is what finds the loop.
    EXPECT_EQ(loop.first, 3);
    EXPECT_NE(loop.second.find(fatal_id(922)), std::string::npos) << loop.second;
    // Offsets that leave the file, forwards or backwards.
    auto self = walk([&](auto &b) { put_i32(b, first + 4, 0x7fffffff); });
    EXPECT_NE(self.second.find(fatal_id(920)), std::string::npos) << self.second;
    // The step is relative, so first + (-first - 8) lands at -8, before the start of the file.
    auto outside = walk([&](auto &b) { put_i32(b, first + 4, -first - 8); });
    EXPECT_NE(outside.second.find(fatal_id(920)), std::string::npos) << outside.second;
}
}  // namespace
