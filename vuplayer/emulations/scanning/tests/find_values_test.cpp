// Choosing http_find_values' results: occurrences, exact names, unset
// elements, NUL bytes, and redirect prefixes resolved against the request
// directory.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vuplayer/emulations/scanning/find_values.h"
#include "vuplayer/emulations/scanning/redirect_prefix.h"

namespace {

using Values = std::vector<std::optional<std::string>>;

// Checks how a list of name, type and occurrence queries becomes one optional string per query, in
// query order, unset where nothing fits. For ordinary types the third number counts finds with
// that exact name; for type 256 it is a directory depth, and relative redirects are joined to the
// request directory passed last. Raw response bytes go through scannable_response first, and
// request_directory yields the form of directory that the redirect cases pass in.
TEST(FindValues, OccurrencesNamesAndUnsetElements) {
    const std::string page =
        "<input name=id value=1><input name=ID value=2><input name=id value=3>"
        "<a href=\"/x?id=L\">";
    // Names match whole and by case: the second "id" is "3" because ID=2 is counted separately,
    // and "i" finds nothing. Occurrences start at 1, so both 0 and 4 stay unset.
    Values v = find_values(
        page,
        {{"id", 1, 2}, {"id", 1, 1}, {"ID", 1, 1}, {"id", 1, 3}, {"id", 1, 4}, {"id", 2, 1}, {"id", 1, 0}, {"i", 1, 1}},
        std::nullopt);
    EXPECT_EQ(v, (Values{"3", "1", "2", std::nullopt, std::nullopt, "L", std::nullopt, std::nullopt}));
    // A field without a value attribute is found with the empty value.
    EXPECT_EQ(find_values("<input name=go>", {{"go", 1, 1}}, std::nullopt), (Values{""}));
    // A response without any INPUT leaves every type-1 element unset.
    EXPECT_EQ(
        find_values("HTTP/1.1 200 OK\r\nSet-Cookie: a=b\r\n\r\n<p>x</p>", {{"a", 1, 1}, {"a", 4, 1}}, std::nullopt),
        (Values{std::nullopt, "b"}));
}

TEST(FindValues, NulBytesDoNotEndTheScan) {
    std::string bytes = "HTTP/1.1 200 OK\r\n\r\nbin";
    // Appended as a char, because a literal added as a C string would end at the NUL.
    bytes += '\0';
    bytes += "ary<input name=after value=\"x";
    bytes += '\0';
    bytes += "y\">";
    std::string text = scannable_response(bytes);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    Values v = find_values(text, {{"after", 1, 1}}, std::nullopt);
    ASSERT_TRUE(v[0].has_value());
    // The NUL inside the value has become the byte 0xfe, so the value keeps its length of three.
    // The hex escape ends before "y", which is not a hex digit.
    EXPECT_EQ(*v[0], std::string("x\xfey"));
}

TEST(FindValues, RedirectPrefixes) {
    const std::string absolute = "HTTP/1.1 302 Found\r\nLocation: http://host/a/b/c/page.html\r\n\r\n";
    const std::string relative = "HTTP/1.1 302 Found\r\nLocation: sub/dir/page.html\r\n\r\n";
    const std::string up = "HTTP/1.1 302 Found\r\nLocation: ../../x/p.html\r\n\r\n";
    const std::optional<std::string> dir = "/app/one/two";
    struct Case {
        const char *name;
        const std::string &text;
        int occurrence;
        std::optional<std::string> directory;
        std::optional<std::string> value;
    } cases[] = {
        {"absolute depth 2", absolute, 2, dir, "/a/b/"},
        {"absolute depth 0", absolute, 0, dir, "/"},
        {"absolute too deep", absolute, 4, dir, std::nullopt},
        {"relative, any occurrence", relative, 7, dir, "/app/one/two/sub/"},
        {"relative without a directory", relative, 1, std::nullopt, "/sub/"},
        {"up two directories", up, 1, dir, "/app/x/"},
        {"up without a directory", up, 1, std::nullopt, std::nullopt},
        {"up past the root", up, 1, std::string("/app"), std::nullopt},
    };
    // Each "../" removes one directory: "/app/one/two" with "../../x/" gives "/app/x/", while
    // "/app" runs out at the second step and the result stays unset.
    for (const Case &c : cases)
        EXPECT_EQ(find_values(c.text, {{"RedirectPrefix", 256, c.occurrence}}, c.directory)[0], c.value) << c.name;
    EXPECT_EQ(find_values(absolute, {{"Other", 256, 2}}, dir)[0], std::nullopt);
}

TEST(FindValues, RequestDirectory) {
    struct Case {
        const char *request;
        std::optional<std::string> directory;
    } cases[] = {
        {"GET /app/one/page.html HTTP/1.1\r\nHost: h\r\n", "/app/one"},
        {"GET /app/one/?q=/z/ HTTP/1.0", "/app/one"},
        {"GET /page.html HTTP/1.0", std::nullopt},
        {"GET / HTTP/1.0", std::nullopt},
        {"GET /a/\tHTTP/1.0", "/a"},
        {"no slash at all", std::nullopt},
    };
    // Slashes in the query do not count, and a path whose only slash is the leading one gives no
    // directory rather than an empty one.
    for (const Case &c : cases) EXPECT_EQ(request_directory(c.request), c.directory) << c.request;
}

}  // namespace
