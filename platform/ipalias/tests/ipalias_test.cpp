// The alias list from the environment (order, duplicates, bad entries, an
// empty list) and from the interfaces, where the loopback address stands.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ipalias/ipalias.h"

namespace {

// inet_ntoa reuses one static buffer, so each result is copied into a string before the next call.
std::vector<std::string> dotted(uint32_t *aliases, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        in_addr a{};
        a.s_addr = aliases[i];
        out.push_back(inet_ntoa(a));
    }
    return out;
}

// A count of -1 marks a list that must be refused; its aliases are then not compared.
struct EnvironmentCase {
    const char *list;
    int count;
    std::vector<std::string> aliases;
};

// The second case gives one address twice, among blanks and mixed separators, and expects it once,
// at its first place.
TEST(IpAlias, EnvironmentList) {
    const EnvironmentCase cases[] = {
        {"10.0.0.1,10.0.0.2", 2, {"10.0.0.1", "10.0.0.2"}},
        {" 192.168.1.7 ; 10.1.2.3,192.168.1.7 ", 2, {"192.168.1.7", "10.1.2.3"}},
        {"", 0, {}},
        {"10.0.0.1,not-an-address", -1, {}},
        {"10.0.0.256", -1, {}},
    };
    for (const EnvironmentCase &c : cases) {
        setenv("ZR_IPALIAS_LIST", c.list, 1);
        uint32_t *aliases = nullptr;
        const char *error = nullptr;
        int n = get_ntipaliases(&aliases, &error);
        EXPECT_EQ(n, c.count) << c.list;
        // Stops the test on a null pointer, since a string is built from it next.
        ASSERT_NE(error, nullptr);
        if (n < 0) {
            EXPECT_NE(std::string(error), "") << c.list;
            continue;
        }
        EXPECT_STREQ(error, "");
        EXPECT_EQ(dotted(aliases, n), c.aliases) << c.list;
    }
    unsetenv("ZR_IPALIAS_LIST");
}

TEST(IpAlias, InterfacesIncludeLoopbackOnce) {
    // Clears the variable here too, so the test reads the interfaces whatever ran before it.
    unsetenv("ZR_IPALIAS_LIST");
    uint32_t *aliases = nullptr;
    const char *error = nullptr;
    int n = get_ntipaliases(&aliases, &error);
    ASSERT_GE(n, 1) << error;
    std::vector<std::string> list = dotted(aliases, n);
    int loopback = 0;
    // Each comparison adds 1 or 0, so a repeated loopback address would show as 2.
    for (const std::string &a : list) loopback += a == "127.0.0.1";
    EXPECT_EQ(loopback, 1);
    // Both result places may be null, and the equal count shows that a second call rebuilds the
    // list and does not add to it.
    EXPECT_EQ(get_ntipaliases(nullptr, nullptr), n);
}

}  // namespace
