// The credential headers of logged request and response texts: which lines
// are masked, what of them stays, and that everything else is left byte for
// byte.
#include <gtest/gtest.h>

#include <string>

#include "vuplayer/emulations/transport/printable_bytes.h"
#include "vuplayer/emulations/transport/header_secrets.h"

namespace {

// Runs the masking functions over tables of input and expected log text, for requests and
// responses, raw and printable. The raw tables fix which lines count as credential headers; the
// printable ones fix how backquoted runs are cut around a mask. The printable tests also tie both
// forms together: masking and then decoding must equal decoding and then masking.
TEST(RequestSecrets, CredentialHeaderValuesAreMasked) {
    struct Case {
        const char *what;
        std::string text, logged;
    } cases[] = {
        {"the three headers, any case, names and line ends kept",
         "GET / HTTP/1.1\r\nHost: h\r\nauthorization: Basic dXNlcjpwdw==\r\nPROXY-Authorization: Basic eA==\r\n"
         "Cookie: sid=42; t=x\r\n\r\nbody",
         "GET / HTTP/1.1\r\nHost: h\r\nauthorization: ********\r\nPROXY-Authorization: ********\r\n"
         "Cookie: ********\r\n\r\nbody"},
        {"blanks around the colon, bare newlines, no final newline", "Cookie :\ta=b\nX: y\nAuthorization:tok",
         "Cookie :\t********\nX: y\nAuthorization:********"},
        {"a folded value is masked on every line", "Cookie: a=1;\r\n  b=2\r\nHost: h\r\n",
         "Cookie: ********\r\n  ********\r\nHost: h\r\n"},
        {"other headers and look-alikes stay", "Set-Cookie: a=b\r\nX-Cookie: c\r\nCookies: d\r\n GET x\r\n",
         "Set-Cookie: a=b\r\nX-Cookie: c\r\nCookies: d\r\n GET x\r\n"},
        {"an empty value stays empty", "Cookie:\r\nHost: h\r\n", "Cookie:\r\nHost: h\r\n"},
        {"a header not at a line start stays", "GET /?q=Cookie: x HTTP/1.1\r\n", "GET /?q=Cookie: x HTTP/1.1\r\n"},
        {"empty text", "", ""},
    };
    // The case's description is printed on a failure, and EXPECT_EQ lets the remaining cases run.
    for (const Case &c : cases) EXPECT_EQ(mask_request_secrets(c.text), c.logged) << c.what;
}

// The same in the printable form of socket scripts, where line ends and
// header bytes may be backquoted runs; the runs stay well formed and decode
// to the masked request.
TEST(RequestSecrets, PrintableTextsKeepTheirForm) {
    // In the third case the run decodes to a line end, "Cookie: xy" and a line end. The pairs 7879
    // are the value: the run is closed before the mask and opened again for 0d0a. In the fifth
    // case "0g" is no pair of digits, so the backquote belongs to the value and the plain line end
    // after it still ends the header.
    struct Case {
        const char *what;
        std::string text, logged;
    } cases[] = {
        {"line ends in runs", "GET / HTTP/1.0`0d0a`Cookie: sid=42`0d0a`Host: x`0d0a0d0a`",
         "GET / HTTP/1.0`0d0a`Cookie: ********`0d0a`Host: x`0d0a0d0a`"},
        {"a value that starts a run", "Authorization: `0102`xy`0d0a`", "Authorization: ********`0d0a`"},
        {"a value inside a longer run", "`0d0a436f6f6b69653a2078790d0a`Host",
         "`0d0a436f6f6b69653a20`********`0d0a`Host"},
        {"a value that ends the text inside a run", "Cookie: a`0102`", "Cookie: ********"},
        {"a run given up stays as it stands", "Cookie: a`0g\r\nX: y", "Cookie: ********\r\nX: y"},
        {"nothing to mask", "GET / HTTP/1.0`0d0a0d0a`", "GET / HTTP/1.0`0d0a0d0a`"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mask_printable_request_secrets(c.text), c.logged) << c.what;
        // A mask written inside an open run would fail here: '*' is no hexadecimal digit, so the
        // decoder would give the run up and leave its digits as text.
        EXPECT_EQ(decode_hex_escapes(mask_printable_request_secrets(c.text)),
                  mask_request_secrets(decode_hex_escapes(c.text)))
            << c.what;
    }
}

// Responses: the cookies the server sets; the request's headers are
// nothing to mask there.
TEST(ResponseSecrets, SetCookieValuesAreMasked) {
    // Attributes such as path belong to the value and vanish with it. A folded line keeps its
    // leading tab and gets a mask of its own.
    struct Case {
        const char *what;
        std::string text, logged;
    } cases[] = {
        {"both headers, any case, every occurrence",
         "HTTP/1.1 200 OK\r\nSet-Cookie: SID=abc123; path=/; HttpOnly\r\nset-cookie2: t=1\r\n"
         "SET-COOKIE : lang=de\r\nContent-Length: 2\r\n\r\nok",
         "HTTP/1.1 200 OK\r\nSet-Cookie: ********\r\nset-cookie2: ********\r\n"
         "SET-COOKIE : ********\r\nContent-Length: 2\r\n\r\nok"},
        {"a folded value", "Set-Cookie: a=1;\r\n\tpath=/\r\nX: y\r\n",
         "Set-Cookie: ********\r\n\t********\r\nX: y\r\n"},
        {"request headers and look-alikes stay",
         "Cookie: a=b\r\nAuthorization: x\r\nX-Set-Cookie: c\r\nSet-Cookies: d\r\n",
         "Cookie: a=b\r\nAuthorization: x\r\nX-Set-Cookie: c\r\nSet-Cookies: d\r\n"},
        {"an empty value stays empty", "Set-Cookie:\r\n", "Set-Cookie:\r\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(mask_response_secrets(c.text), c.logged) << c.what;
}

TEST(ResponseSecrets, PrintableTextsKeepTheirForm) {
    // The closing run holds two line ends, so it must come through whole for the body to stay
    // apart from the header.
    const std::string text = "HTTP/1.0 200 OK`0d0a`Set-Cookie: SID=42`0d0a0d0a`body";
    EXPECT_EQ(mask_printable_response_secrets(text), "HTTP/1.0 200 OK`0d0a`Set-Cookie: ********`0d0a0d0a`body");
    EXPECT_EQ(decode_hex_escapes(mask_printable_response_secrets(text)),
              mask_response_secrets(decode_hex_escapes(text)));
    // Cookie is a request header, so the response function must return the text unchanged.
    EXPECT_EQ(mask_printable_response_secrets("Cookie: a`0d0a`"), "Cookie: a`0d0a`");
}

}  // namespace
