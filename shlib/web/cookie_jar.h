// The web driver's cookie store: one libcurl share handle whose cookies
// every connection uses, filled by set_cookie, expire_cookie and the cookie
// caches a script carries.
#pragma once

#include <curl/curl.h>

#include <string>

class CookieJar {
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar &) = delete;
    CookieJar &operator=(const CookieJar &) = delete;

    CURLSH *share() const { return share_; }
    // A cookie with an expiry text (HTTP date) or none (a session cookie).
    void set(const char *name, const char *value, const char *domain, const char *path, const char *expires);
    void expire(const char *name, const char *domain, const char *path);
    // A cache text: lines in the Netscape cookie-file form or "Set-Cookie:"
    // lines, one cookie each.
    void add_cache(const char *text);
    // Every cookie held, one Netscape line each (for tests and tracing).
    std::string netscape_lines() const;

private:
    void add_line(const std::string &line);
    CURLSH *share_;
    CURL *easy_;
};

// The Netscape cookie-file line of one cookie.
std::string netscape_cookie_line(const char *name, const char *value, const char *domain, const char *path,
                                 long expires);
