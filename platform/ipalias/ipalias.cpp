// The alias list: the environment's list when ZR_IPALIAS_LIST is set, else
// the IPv4 addresses of the interfaces that are up, in interface order,
// each address once.
#include "platform/ipalias/ipalias.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> alias_list;
std::string error_message;

// Keeps the first place of a repeated address, so the order of the result is the order of first
// appearance.
void add_alias(uint32_t address) {
    for (uint32_t known : alias_list)
        if (known == address) return;
    alias_list.push_back(address);
}

// Adds addresses as it goes, so a bad item leaves the earlier ones in alias_list; get_ntipaliases
// clears them on failure.
bool read_environment_list(const char *list) {
    std::string text(list);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of(",; \t", at);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(at, end - at);
        at = end + 1;
        if (item.empty()) continue;
        in_addr address{};
        if (inet_pton(AF_INET, item.c_str(), &address) != 1) {
            error_message = "ZR_IPALIAS_LIST: \"" + item + "\" is not an IPv4 address";
            return false;
        }
        add_alias(address.s_addr);
    }
    return true;
}

bool read_interfaces() {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        error_message = std::string("getifaddrs: ") + std::strerror(errno);
        return false;
    }
    for (ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface may have no address at all, so the null test comes first; the family test
        // makes the cast below valid.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        add_alias(reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return true;
}

}  // namespace

extern "C" int get_ntipaliases(uint32_t **aliases, const char **error_text) {
    alias_list.clear();
    error_message.clear();
    const char *list = std::getenv("ZR_IPALIAS_LIST");
    // A variable that is set but empty still selects the environment, giving 0 aliases and not the
    // interfaces.
    bool ok = list != nullptr ? read_environment_list(list) : read_interfaces();
    if (!ok) alias_list.clear();
    if (aliases != nullptr) *aliases = alias_list.empty() ? nullptr : alias_list.data();
    if (error_text != nullptr) *error_text = error_message.c_str();
    return ok ? static_cast<int>(alias_list.size()) : -1;
}
