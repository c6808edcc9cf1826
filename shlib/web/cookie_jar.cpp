// Cookies go into libcurl's cookie engine through CURLOPT_COOKIELIST, as
// Netscape lines, on an easy handle of their own that shares the jar with
// every connection.
#include "cookie_jar.h"

#include <ctime>

namespace {

// Turns cookie fields and cache texts into lines for libcurl's cookie engine and reads the held
// cookies back. set and expire build a Netscape line and add_cache cuts a text into lines; all
// three end in add_line, which gives non-empty lines to the easy handle. The cookies live in the
// share handle, so connections attached to it see them too. Null texts count as empty.
const char *text_or_empty(const char *text) { return text != nullptr ? text : ""; }

// Expired long ago: libcurl drops a cookie replaced by an expired one.
constexpr long EXPIRED = 1;

}  // namespace

std::string netscape_cookie_line(const char *name, const char *value, const char *domain, const char *path,
                                 long expires) {
    std::string host = text_or_empty(domain);
    std::string cookie_path = text_or_empty(path);
    if (cookie_path.empty()) cookie_path = "/";
    bool tail_match = !host.empty() && host.front() == '.';
    return host + "\t" + (tail_match ? "TRUE" : "FALSE") + "\t" + cookie_path + "\tFALSE\t" + std::to_string(expires) +
           "\t" + text_or_empty(name) + "\t" + text_or_empty(value);
}

CookieJar::CookieJar() {
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    easy_ = curl_easy_init();
    curl_easy_setopt(easy_, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
}

CookieJar::~CookieJar() {
    // The easy handle goes first: libcurl refuses to free a share that is still in use.
    curl_easy_cleanup(easy_);
    curl_share_cleanup(share_);
}

void CookieJar::add_line(const std::string &line) {
    if (line.empty()) return;
    curl_easy_setopt(easy_, CURLOPT_COOKIELIST, line.c_str());
}

void CookieJar::set(const char *name, const char *value, const char *domain, const char *path, const char *expires) {
    long when = 0;
    if (expires != nullptr && *expires != '\0') {
        time_t parsed = curl_getdate(expires, nullptr);
        // A date curl_getdate can't parse gives -1 and is stored as 0, a session cookie.
        when = parsed > 0 ? static_cast<long>(parsed) : 0;
    }
    add_line(netscape_cookie_line(name, value, domain, path, when));
}

void CookieJar::expire(const char *name, const char *domain, const char *path) {
    // Name, domain and path must match the stored cookie, or it stays.
    add_line(netscape_cookie_line(name, "", domain, path, EXPIRED));
}

void CookieJar::add_cache(const char *text) {
    std::string all = text_or_empty(text);
    std::size_t start = 0;
    // A text ending in a line feed gives one last empty line, which add_line drops.
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        add_line(line);
        start = end + 1;
    }
}

std::string CookieJar::netscape_lines() const {
    std::string lines;
    curl_slist *list = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_COOKIELIST, &list);
    for (curl_slist *item = list; item != nullptr; item = item->next) {
        lines += item->data;
        lines += '\n';
    }
    curl_slist_free_all(list);
    return lines;
}
