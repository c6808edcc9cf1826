// Request directories and redirect prefixes (see redirect_prefix.h).
#include "vuplayer/emulations/scanning/redirect_prefix.h"

// "GET /a/b.html?x=1" gives the URI "/a/b.html" and the directory "/a". The result has no closing
// "/", which is why resolve_redirect_prefix adds one when joining.
std::optional<std::string> request_directory(std::string_view request) {
    std::size_t slash = request.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::size_t end = request.find_first_of(" \t?", slash);
    std::string_view uri = request.substr(slash, end == std::string_view::npos ? end : end - slash);
    if (uri.size() < 2) return std::nullopt;
    std::size_t last = uri.rfind('/');
    if (last == 0) return std::nullopt;
    return std::string(uri.substr(0, last));
}

bool prefix_is_absolute(std::string_view prefix) {
    return (prefix.substr(0, 4) == "http" && prefix.size() > 7) || prefix.substr(0, 1) == "/";
}

std::optional<std::string> resolve_redirect_prefix(std::string_view prefix,
                                                   const std::optional<std::string> &directory) {
    if (prefix_is_absolute(prefix)) return std::string(prefix);
    // With the directory "/a/b", "../c/" resolves to "/a/c/".
    if (prefix.substr(0, 3) == "../") {
        if (!directory) return std::nullopt;
        std::string_view dir = *directory;
        while (prefix.substr(0, 3) == "../") {
            std::size_t last = dir.rfind('/');
            // An emptied directory has no "/" left: "/a" allows one "../", and a second gives no
            // result.
            if (last == std::string_view::npos) return std::nullopt;
            dir = dir.substr(0, last);
            prefix.remove_prefix(3);
        }
        return std::string(dir) + "/" + std::string(prefix);
    }
    // "docs/" becomes "/a/docs/" under "/a", and "/docs/" when there is no request directory.
    return directory.value_or("") + "/" + std::string(prefix);
}
