/*
 * Checks catalog lookup under several selected identities, the fallbacks for an unknown message
 * and an unknown program, and how long results stay valid. The selected identity is process-wide
 * state, so each lookup test sets its own first. The last test reads the raw tables, because the
 * lookup would hide duplicates.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "platform/msgcat/catalog_entry.h"
#include "platform/msgcat/msgcat.h"

namespace {

TEST(Msgcat, SharedTextsAndIdentityPerProgram) {
    mc_set_pid(15);
    // Message 10.3.2 gives the same text under identities 15 and 1, as a shared text does.
    EXPECT_STREQ(mc_get_msg_text(10, 3, 2), "Strova Virtual User Tool Set");
    // Set and subset are printed together and the number is padded to three digits, so 3, 5, 12
    // becomes "35-012".
    EXPECT_STREQ(mc_get_msg_identity(0, 3, 5, 12), "VUC-35-012");
    mc_set_pid(1);
    EXPECT_STREQ(mc_get_msg_identity(0, 1, 5, 7), "RMA-15-007");
    EXPECT_STREQ(mc_get_msg_text(10, 3, 2), "Strova Virtual User Tool Set");
    // Identity 99 has no tag in the table, so the identity text falls back to "MC".
    mc_set_pid(99);
    EXPECT_STREQ(mc_get_msg_identity(0, 4, 6, 1), "MC-46-001");
}

TEST(Msgcat, UnknownMessageHasNoConversions) {
    mc_set_pid(15);
    std::string text = mc_get_msg_text(77, 7, 777);
    EXPECT_EQ(text.find('%'), std::string::npos);
    EXPECT_NE(text.find("77.7.777"), std::string::npos);
}

TEST(Msgcat, ResultsOutliveTheNextCall) {
    mc_set_pid(15);
    // Both pointers are held before either is compared; with one shared buffer the first would
    // read "VUC-35-002".
    const char *first = mc_get_msg_identity(0, 3, 5, 1);
    const char *second = mc_get_msg_identity(0, 3, 5, 2);
    EXPECT_STREQ(first, "VUC-35-001");
    EXPECT_STREQ(second, "VUC-35-002");
}

// Two catalog lines for one message would make one of them dead text, and
// an identity given twice would make the identity text depend on the order.
TEST(Msgcat, CatalogHasEachMessageOnce) {
    int count = 0;
    const msgcat::CatalogEntry *entries = msgcat::catalog_entries(&count);
    std::set<std::tuple<int, int, int, int>> seen;
    for (int i = 0; i < count; ++i) {
        auto key = std::make_tuple(entries[i].identity, entries[i].set, entries[i].subset, entries[i].number);
        EXPECT_TRUE(seen.insert(key).second) << "duplicate " << entries[i].identity << "/" << entries[i].set << "/"
                                             << entries[i].subset << "/" << entries[i].number;
    }
    const msgcat::CatalogIdentity *ids = msgcat::catalog_identities(&count);
    std::set<int> identities;
    for (int i = 0; i < count; ++i) EXPECT_TRUE(identities.insert(ids[i].identity).second) << ids[i].identity;
}

}  // namespace
