// Handing out the local computer's IP aliases.
#include "runmaster/run/resultsdir/ip_aliasing.h"

#include <cerrno>
#include <vector>

#include "platform/ipalias/ipalias.h"
#include "runmaster/diagnostics/master_diagnostics.h"

namespace {

// Gives each user that runs on this computer an IP alias when aliasing is "ON". The alias list is
// read from the library once and kept here, and the lookup is refused until that has happened.
bool list_read = false;
std::vector<uint32_t> aliases;

void read_alias_list() {
    uint32_t *list = nullptr;
    const char *error = nullptr;
    int n = get_ntipaliases(&list, &error);
    errno = 0;
    if (n < 0) master_fatal_user(17, error != nullptr ? error : "");
    if (n == 0 || list == nullptr) master_fatal_user(18);
    aliases.assign(list, list + n);
    list_read = true;
}

}  // namespace

uint32_t ip_alias_of_local_user(int m) {
    if (!list_read || aliases.empty() || m < 0) master_fatal_internal(1, 42);
    return aliases[static_cast<std::size_t>(m) % aliases.size()];
}

// m counts local users only, while i counts all of them. With two aliases and an agent user at
// i=2, the user at i=3 has m=2 and gets alias 2 % 2 = 0.
void init_master_ipaliasing(const std::string &ip_aliasing, upshm::Upshm_usr *users, int user_count) {
    if (ip_aliasing != "ON") return;
    if (!list_read) read_alias_list();
    int m = 0;
    for (int i = 0; i < user_count; ++i) {
        if (users[i].agent != 0) continue;
        uint32_t alias = ip_alias_of_local_user(m);
        users[i].ip_alias = static_cast<int32_t>(alias);
        master_debug("ip_alias for i=%d, m=%d: %d\n", i, m, static_cast<int>(alias));
        ++m;
    }
}

void reset_ip_aliasing_for_tests() {
    list_read = false;
    aliases.clear();
}
