// The per-user record, the run state, the context names and the error detail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/vusvc/vusvc.h"

namespace {

// Checks the record, run state, context names and error detail through the public calls alone.
// This state belongs to the process, so what one test sets is still there for the next.
TEST(VusvcUserRecord, OneRecordAndTheRunState) {
    EXPECT_EQ(tee_data(), tee_data());
    EXPECT_EQ(TSSRunStateSet(11), 0);
    EXPECT_EQ(TSSRunStateGet(), 11);
    EXPECT_EQ(tss_runstate(), 11);
    TSSRunStateSet(5);
    EXPECT_EQ(tss_activate(), 0);  // no log yet: nothing to record
    EXPECT_EQ(tss_deactivate(), 0);
}

// Accepted cases stay in effect, while a refused one returns before assigning: the names end as
// /u007 and /d007, the folder as ".".
TEST(VusvcUserRecord, ContextNamesStayInsideTheUserFolder) {
    struct Case {
        int which;
        const char *text;
        int code;
    } cases[] = {
        {TSS_CTX_LOG_NAME, "/u007", 0}, {TSS_CTX_DATA_NAME, "/d007", 0},    {TSS_CTX_LOG_NAME, "/../u007", -7},
        {TSS_CTX_LOG_NAME, "u007", -7}, {TSS_CTX_DATA_NAME, "/a/d007", -7}, {TSS_CTX_DATA_NAME, "/..", -7},
        {TSS_CTX_USER_DIR, "", -7},     {TSS_CTX_USER_DIR, nullptr, -7},    {99, "x", -7},
        {TSS_CTX_USER_DIR, ".", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(TSSContext(c.which, c.text), c.code) << (c.text ? c.text : "null");
}

TEST(VusvcUserRecord, ErrorDetailGivesCodeTextAndLength) {
    TSSContext(99, "text");
    char buf[TSS_ERROR_TEXT_SIZE];
    int size = 0;
    EXPECT_EQ(TSSErrorDetail(buf, &size), -7);
    EXPECT_STREQ(buf, "context 99 cannot take \"text\"");
    EXPECT_EQ(size, static_cast<int>(std::strlen(buf)));
    // A very long text is cut to the buffer.
    std::string name(5000, 'n');
    // 5000 characters exceed the 4096 path limit, so the length check refuses this before the
    // selector is looked at.
    TSSContext(99, name.c_str());
    EXPECT_LT(TSSErrorDetail(buf, &size), 0);
    EXPECT_LT(size, TSS_ERROR_TEXT_SIZE);
    // Any call that succeeds clears the detail of the failure before it.
    TSSRunStateSet(1);
    EXPECT_EQ(TSSErrorDetail(buf, &size), 0);
    EXPECT_EQ(size, 0);
    // "ab-00007" is eight characters; the terminating null is not counted.
    EXPECT_EQ(printf_size("%s-%05d", "ab", 7), 8);
}

}  // namespace
