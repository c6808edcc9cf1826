// Catalog messages, counted system errors, the fatal end, the signal
// handlers and the allocation wrapper, each checked by the bytes the host
// receives and the exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "reports/common/fatal_signals.h"
#include "reports/common/progress.h"
#include "reports/common/report_memory.h"
#include "reports/common/report_messages.h"
#include "reports/common/tests/report_test_support.h"

namespace {

using reports_test::channel_text;
using reports_test::ChannelCapture;

// errno is set first to show that sending a message clears it. The later arguments fill the
// catalog text, a path for 213 and the option letter for 333.
TEST(ReportsMessages, CatalogErrorsAndWarningsCarryIdentityAndText) {
    ChannelCapture channel(19);
    errno = EINVAL;
    msg_error(397);
    EXPECT_EQ(errno, 0);
    msg_warning(213, "/tmp/args");
    msg_warning(333, 'c');
    msg_error(4242);  // not in the catalog: a text without conversions
    // Only errors count, 397 and the unknown 4242; the two warnings do not.
    EXPECT_EQ(catalog_error_count(), 2);
    std::string bytes = channel.bytes();
    std::string expected =
        channel_text('e', "RSP-59-397 the event log cannot be opened") +
        channel_text('w', "RSP-54-213 cannot open the argument file /tmp/args") +
        channel_text('w', "RSP-54-333 -c: a range of the list is not written [a-b]; the option is ignored");
    // The text for an unknown number is not fixed here, so the known messages are compared as a
    // prefix and only the identity of the last is looked for.
    ASSERT_GT(bytes.size(), expected.size());
    EXPECT_EQ(bytes.substr(0, expected.size()), expected);
    EXPECT_NE(bytes.find("RSP-59-4242 "), std::string::npos);
}

// Both "/" and "\" end a folder name, and an invocation with neither is used whole.
TEST(ReportsMessages, ProgramNameIsTheLastPathComponent) {
    ChannelCapture channel;
    struct Case {
        const char *invocation, *name;
    } cases[] = {{"/opt/zr/bin/resprep", "resprep"}, {"C:\\zr\\bin\\usagerep", "usagerep"}, {"tracerep", "tracerep"}};
    for (const Case &c : cases) {
        set_program_name(c.invocation);
        EXPECT_STREQ(program_name(), c.name);
    }
}

// Six errors with errno and one without make seven, the most the program survives. errno is set
// inside the loop because each call clears it, and only the first six messages carry the system's
// reason in brackets.
TEST(ReportsMessages, SevenSystemErrorsAreSentAndTheEighthEndsTheProgram) {
    ChannelCapture channel;
    set_program_name("/bin/resprep");
    progress_set(33);
    for (int i = 0; i < 6; ++i) {
        errno = ENOENT;
        error_with_errno("cannot read %s", "x.log", true);
    }
    EXPECT_EQ(errno, 0);
    error_with_errno("plain %s", "text", true);  // no errno: no suffix
    std::string with_text =
        channel_text('e', std::string("resprep: cannot read x.log (") + std::strerror(ENOENT) + ")\n");
    std::string expected = "p 33";
    for (int i = 0; i < 6; ++i) expected += with_text;
    expected += channel_text('e', "resprep: plain text \n");
    EXPECT_EQ(channel.bytes(), expected);
    EXPECT_EQ(system_error_count(), 7);
}

// The eighth error is still sent in full before the closing message and done. The exit with 0 is
// reached only if the limit does not work, and then the expected status 255 fails the test.
TEST(ReportsMessages, TheEighthSystemErrorEndsWithTooManyErrors) {
    ChannelCapture channel;
    set_program_name("usagerep");
    progress_set(20);
    EXPECT_EXIT(
        {
            for (int i = 0; i < 8; ++i) error_with_errno("error %s", "n", false);
            std::exit(0);
        },
        testing::ExitedWithCode(255), "");
    std::string expected = "p 20";
    for (int i = 0; i < 8; ++i) expected += channel_text('e', "usagerep: error n \n");
    expected += channel_text('e', "usagerep: too many errors encountered\n") + "d 20";
    EXPECT_EQ(channel.bytes(), expected);
}

// The fatal end sends no message of its own, only done, so a caller has to report the reason
// first.
TEST(ReportsMessages, FatalExitSendsDoneWithTheLastPercent) {
    ChannelCapture channel;
    progress_set(64);
    EXPECT_EXIT(fatal_exit(), testing::ExitedWithCode(255), "");
    EXPECT_EQ(channel.bytes(), "p 64d 64");
}

TEST(ReportsFatalSignals, QuitHangupAndInterruptEndWithError380) {
    for (int sig : {SIGQUIT, SIGHUP, SIGINT}) {
        ChannelCapture channel(21);
        progress_set(7);
        // The interrupt is set to its default first because install_signal_handlers leaves an
        // ignored one alone, and a test run started with it ignored would pass that on to the
        // child.
        EXPECT_EXIT(
            {
                std::signal(SIGINT, SIG_DFL);
                install_signal_handlers();
                std::raise(sig);
                std::exit(0);
            },
            testing::ExitedWithCode(255), "")
            << sig;
        EXPECT_EQ(channel.bytes(),
                  "p  7" + channel_text('e', "USG-59-380 interrupted by a signal; the report is incomplete") + "d  7");
    }
}

// Status 3 differs from the 255 of the fatal end, so it proves that the program ran on after the
// interrupt was raised.
TEST(ReportsFatalSignals, AnIgnoredInterruptStaysIgnored) {
    ChannelCapture channel(19);
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_IGN);
            install_signal_handlers();
            std::raise(SIGINT);
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(channel.bytes(), "");
}

// A null block makes xrealloc a plain allocation. The four bytes copied include the terminator,
// and the pointer is assigned again after growing because the block may have moved.
TEST(ReportsMemory, XreallocGrowsAndKeepsTheBlock) {
    char *block = static_cast<char *>(xrealloc(nullptr, 4));
    std::memcpy(block, "abc", 4);
    block = static_cast<char *>(xrealloc(block, 1 << 20));
    EXPECT_STREQ(block, "abc");
    std::free(block);
    // Size 0 still gives a block, which the caller has to free like any other.
    void *empty = xrealloc(nullptr, 0);
    EXPECT_NE(empty, nullptr);
    std::free(empty);
}

TEST(ReportsMemory, AFailedAllocationIsASystemErrorAndTheFatalEnd) {
    ChannelCapture channel;
    set_program_name("resprep");
    // Half the address range is more than an allocator can supply, so the call fails with ENOMEM
    // without using up memory.
    const std::size_t huge = SIZE_MAX / 2;
    EXPECT_EXIT(xrealloc(nullptr, huge), testing::ExitedWithCode(255), "");
    std::string expected = channel_text('e', "resprep: unable to allocate " + std::to_string(huge) +
                                                 " bytes of memory (" + std::strerror(ENOMEM) + ")\n") +
                           "d  0";
    EXPECT_EQ(channel.bytes(), expected);
}

TEST(ReportsMemory, OperatorNewFailuresTakeTheSamePath) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's operator new reports the failure itself";
#endif
    ChannelCapture channel;
    set_program_name("resprep");
    // SIZE_MAX / 4 stays below the vector's own limit, so reserve gets as far as operator new; a
    // size over that limit would throw length_error first and never reach the installed handler.
    EXPECT_EXIT(
        {
            install_allocation_failure_handlers();
            std::vector<char> v;
            v.reserve(SIZE_MAX / 4);
            std::exit(0);
        },
        testing::ExitedWithCode(255), "");
    EXPECT_NE(channel.bytes().find("resprep: unable to allocate"), std::string::npos);
    EXPECT_EQ(channel.bytes().substr(channel.bytes().size() - 4), "d  0");
}

// The limit counts characters without the terminator, so the target needs one byte more: with 3,
// "abcdef" fills out[0] to out[2] and the end goes to out[3]. The 'z' filling would expose a
// missing terminator.
TEST(ReportsMemory, CopyBoundedCutsAndTerminates) {
    char out[8];
    std::memset(out, 'z', sizeof out);
    copy_bounded(out, "abcdef", 3);
    EXPECT_STREQ(out, "abc");
    copy_bounded(out, "ab", 3);
    EXPECT_STREQ(out, "ab");
}

}  // namespace
