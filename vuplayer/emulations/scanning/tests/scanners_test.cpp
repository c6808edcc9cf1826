// The response scanners over tables of response texts: what each type
// finds (name and value, in text order) and what it must pass over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vuplayer/emulations/scanning/response_finds.h"

namespace {

// "type name=value" per find, "name" alone for a find without a value,
// "name@depth=value" for redirect prefixes.
std::vector<std::string> describe(std::string_view text, int types) {
    // Flattens each find to one string, so that a table row can state type, name, value and order
    // together and a mismatch prints readably.
    std::vector<std::string> out;
    // A find holds offsets, not copies, so name() and value() must be given the same text that was
    // scanned.
    for (const Find &f : all_data(text, types)) {
        std::string d = std::to_string(f.type) + " " + std::string(f.name(text));
        if (f.type == FIND_REDIRECT_PREFIX) d += "@" + std::to_string(f.depth);
        // The "=" appears only when has_value is set, which keeps a field without a value ("1 go")
        // distinct from one whose value is empty ("1 go=").
        if (f.has_value) d += "=" + std::string(f.value(text));
        out.push_back(d);
    }
    return out;
}

// One row of a table: types is an OR of FIND_ bits, and finds lists the expected strings in text
// order. An empty list states that the text must give nothing.
struct ScanCase {
    const char *name;
    std::string text;
    int types;
    std::vector<std::string> finds;
};

// EXPECT_EQ rather than ASSERT_EQ, so one failing row does not hide the rows after it; the row's
// name is printed with the failure.
void check(const std::vector<ScanCase> &cases) {
    for (const ScanCase &c : cases) EXPECT_EQ(describe(c.text, c.types), c.finds) << c.name;
}

// A value attribute after the name beats one before it, and the earlier one serves only when none
// follows. A backslash keeps a quote from closing the value, and both backslashes stay in the
// result. A ">" ends the tag only outside quotes.
TEST(ResponseScanners, InputFields) {
    check({
        {"quoted and unquoted",
         "<form><INPUT type=hidden NAME=\"sid\" VALUE='a1 b2'><input name=q value=x></form>",
         FIND_INPUT,
         {"1 sid=a1 b2", "1 q=x"}},
        {"value before the name", "<input value=\"v1\" type=text name=\"n1\">", FIND_INPUT, {"1 n1=v1"}},
        {"value after the name wins", "<input value=\"early\" name=\"n\" value=\"late\">", FIND_INPUT, {"1 n=late"}},
        {"no value attribute", "<input type=submit name=go>", FIND_INPUT, {"1 go"}},
        {"no name is no find", "<input type=submit value=Go>", FIND_INPUT, {}},
        {"escaped quote and a > inside the value",
         "<input name=\"a\" value=\"say \\\"hi\\\" > there\"><input name=b value=2>",
         FIND_INPUT,
         {"1 a=say \\\"hi\\\" > there", "1 b=2"}},
        {"attributes after > are not the tag's", "<input type=text> name=\"x\" value=\"y\"", FIND_INPUT, {}},
        {"tag needs the blank", "<inputx name=a value=b><INPUT\tname=c>", FIND_INPUT, {}},
        {"none at all", "<html><body>hello</body></html>", FIND_INPUT, {}},
    });
}

TEST(ResponseScanners, LinkParameters) {
    check({
        {"anchor pairs and &amp;",
         "<a href=\"/cgi/x.pl?id=7&amp;mode=edit&lang=en\">x</a>",
         FIND_LINK,
         {"2 id=7", "2 mode=edit", "2 lang=en"}},
        {"frame, form, go and case",
         "<FRAME SRC='f.html?fr=1'><Form method=post action=\"/post?k=v\"><go href=\"w?g=3\">",
         FIND_LINK,
         {"2 fr=1", "2 k=v", "2 g=3"}},
        {"unquoted href does not count", "<a href=/x?id=7>a</a><a href='/y?id=8'>", FIND_LINK, {"2 id=8"}},
        {"meta refresh url runs to the double quote",
         "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=/next.jsp?ticket=ab12&step=2\">",
         FIND_LINK,
         {"2 ticket=ab12", "2 step=2"}},
        {"query without = names it by its path", "<a href=\"/search?plain\">", FIND_LINK, {"2 /search=plain"}},
        {"embedded absolute url takes the next ?",
         "<a href=\"/go?http://other/page?x=1&y=2\">",
         FIND_LINK,
         {"2 x=1", "2 y=2"}},
        {"names with / or ? are skipped", "<a href=\"/a?b/c=1&ok=2&d?e=3\">", FIND_LINK, {"2 ok=2"}},
        {"url parameter takes the rest",
         "<a href=\"/r?first=1&URL=http://h/p?a=1&b=2\">",
         FIND_LINK,
         {"2 first=1", "2 URL=http://h/p?a=1&b=2"}},
        {"url without ? is a plain value", "<a href=\"/r?url=home&n=1\">", FIND_LINK, {"2 url=home", "2 n=1"}},
        {"no query", "<a href=\"/plain.html\">x</a>", FIND_LINK, {}},
        {"href after > is not the tag's", "<a name=top> href=\"/x?a=1\"", FIND_LINK, {}},
    });
}

TEST(ResponseScanners, CookiesLocationsAndTheirOrder) {
    // One response carries every kind at once, so the same text can be scanned for one type or for
    // several. Content-Location is there as a trap: it contains "Location:" but not at the start
    // of a line.
    const std::string header =
        "HTTP/1.1 302 Found\r\n"
        "Set-Cookie: SID=abc123; path=/; HttpOnly\r\n"
        "Content-Location: /ignored?no=1\r\n"
        "Location: http://host/app/login.jsp?next=%2Fhome&n=2\r\n"
        "\r\n<meta http-equiv=\"Set-Cookie\" content=\"lang=de; expires=never\">";
    // HttpOnly has no "=" and therefore gives no cookie find. Values are reported as they stand in
    // the text, so "%2Fhome" is not decoded. In the merged row the meta cookies come after the
    // Location pairs because the order follows position, not type.
    check({
        {"cookies of the header and the meta form",
         header,
         FIND_COOKIE,
         {"4 SID=abc123", "4 path=/", "4 lang=de", "4 expires=never"}},
        {"location at a line start only", header, FIND_LOCATION, {"8 next=%2Fhome", "8 n=2"}},
        {"location names may hold /", "Location: /x?a/b=1\r\n", FIND_LOCATION, {"8 a/b=1"}},
        {"merged by position",
         header,
         FIND_COOKIE | FIND_LOCATION | FIND_LINK,
         {"4 SID=abc123", "4 path=/", "8 next=%2Fhome", "8 n=2", "4 lang=de", "4 expires=never"}},
        {"set-cookie without : is no cookie", "X-Set-Cookie-Note Set-Cookie a=b\r\n", FIND_COOKIE, {}},
        // A header's text runs to the line end and is read once: a second
        // "Set-Cookie" inside it is only text.
        {"cookie text read once", "Set-Cookie: a=1;Set-Cookie: b=2\r\n", FIND_COOKIE, {"4 a=1", "4 Set-Cookie: b=2"}},
    });
}

// The depth counts path parts up to a slash. For "/a/b/c.html?x=/y/" depths 0, 1 and 2 give "/",
// "/a/" and "/a/b/"; the slashes of the query add nothing. A relative path has no depth 0. A path
// starting with "../" gives only its longest prefix, and each ".." counts as a part, so
// "../../x/y/" has depth 4.
TEST(ResponseScanners, RedirectPrefixes) {
    check({
        {"absolute url",
         "HTTP/1.0 302 Moved\r\nLocation: http://host:8080/a/b/c.html?x=/y/\r\n\r\n",
         FIND_REDIRECT_PREFIX,
         {"256 RedirectPrefix@0=/", "256 RedirectPrefix@1=/a/", "256 RedirectPrefix@2=/a/b/"}},
        {"only the first location",
         "Location: /one/x\r\nLocation: /two/three/y\r\n",
         FIND_REDIRECT_PREFIX,
         {"256 RedirectPrefix@0=/", "256 RedirectPrefix@1=/one/"}},
        {"relative path",
         "Location: sub/dir/page.html\r\n",
         FIND_REDIRECT_PREFIX,
         {"256 RedirectPrefix@1=sub/", "256 RedirectPrefix@2=sub/dir/"}},
        {"a ../ path gives one prefix",
         "Location: ../../x/y/p.html\r\n",
         FIND_REDIRECT_PREFIX,
         {"256 RedirectPrefix@4=../../x/y/"}},
        {"host without a path", "Location: http://host\r\n", FIND_REDIRECT_PREFIX, {}},
        {"no location", "HTTP/1.1 200 OK\r\n\r\n", FIND_REDIRECT_PREFIX, {}},
    });
}

// One unknown bit voids the whole call: the valid FIND_INPUT is not scanned either. Of the two
// unknown bits, 16 and 64, only the lower one is named in the message.
TEST(ResponseScanners, UnknownTypeBitGivesNothing) {
    // Capturing has to begin before the call under test; GetCapturedStderr ends it and hands back
    // what was written.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(all_data("<input name=a value=b>", FIND_INPUT | 16 | 64).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "all_data(): unknown type: 16\n");
}

TEST(ResponseScanners, MalformedTextEndsCleanly) {
    // Unclosed tags, quotes and queries at the very end of the text.
    const char *const texts[] = {"<input name=\"a",
                                 "<a href=\"/x?",
                                 "<a href='/x?a=1&amp;",
                                 "Set-Cookie:",
                                 "Set-Cookie\" content=\"a=b",
                                 "<META url=",
                                 "Location: ",
                                 "Location: ../",
                                 "<input ",
                                 "<a ",
                                 "<input name=a value=\"\\\""};
    // The goal is to end without reading past the text, so no particular finds are required here;
    // whatever comes back must only have its offsets in range.
    for (const char *t : texts) {
        std::vector<Find> finds = all_data(t, FIND_KNOWN_TYPES);
        for (const Find &f : finds) {
            EXPECT_LE(f.name_start + f.name_length, std::string_view(t).size()) << t;
            // Checked without looking at has_value, so a find that has no value must still carry
            // offsets that lie within the text.
            EXPECT_LE(f.value_start + f.value_length, std::string_view(t).size()) << t;
        }
    }
    // A quote that never closes is not treated as a quote: it becomes the first character of an
    // unquoted name, giving a find named "a with the quote included.
    EXPECT_EQ(describe("<input name=\"a", FIND_INPUT), (std::vector<std::string>{"1 \"a"}));
}

}  // namespace
