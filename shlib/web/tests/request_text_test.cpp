// Splitting raw request texts: line ends, the empty line, bodies, and
// first lines that are not requests.
#include <gtest/gtest.h>

#include "request_text.h"

TEST(RequestTextTest, SplitsTheRequestAsWritten) {
    RequestText r;
    ASSERT_TRUE(parse_request_text("POST /a?b HTTP/1.0\r\nHost: h\nX: 1\r\n\r\nbody\r\n\r\nmore", &r));
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/a?b");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.headers, (std::vector<std::string>{"Host: h", "X: 1"}));
    EXPECT_EQ(r.body, "body\r\n\r\nmore");
    EXPECT_TRUE(has_header(r, "host"));
    EXPECT_FALSE(has_header(r, "Hos"));

    ASSERT_TRUE(parse_request_text("GET /", &r));
    EXPECT_EQ(r.target, "/");
    EXPECT_EQ(r.version, "");
    EXPECT_TRUE(r.headers.empty());
    EXPECT_EQ(r.body, "");
    // A reused record takes the new request's fields only.
    ASSERT_TRUE(parse_request_text("PUT /p HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\nxy", &r));
    ASSERT_TRUE(parse_request_text("GET /q HTTP/1.1\r\nC: 3\r\n\r\n", &r));
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.headers, (std::vector<std::string>{"C: 3"}));
    EXPECT_EQ(r.body, "");
    for (const char *bad : {"", "GET", " /x HTTP/1.1", "GET \r\n"}) EXPECT_FALSE(parse_request_text(bad, &r)) << bad;
}
