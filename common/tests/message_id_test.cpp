/*
 * Checks that only complete ids are replaced by catalog text and that the joined form keeps the
 * whole message. Expected texts are fetched from the catalog, so rewording a message does not
 * break the comparisons.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/message_id.h"
#include "platform/msgcat/msgcat.h"

namespace {

TEST(MessageId, ResolvesOnlyCompleteIds) {
    mc_set_pid(15);
    struct {
        const char *text;
        bool is_id;
    } cases[] = {{"MC_10_3_3", true}, {"MC_10_3_2", true},   {"MC_3_8_1", true}, {"MC_10_3", false},
                 {"MC_10", false},    {"plain text", false}, {"", false},        {"mc_10_3_3", false},
                 {"MC__3_3", false},  {"MC_x_3_3", false}};
    for (auto &c : cases) {
        const char *resolved = resolve_message_id(c.text);
        const char *full = resolve_message_id_full(c.text);
        if (!c.is_id) {
            // On const char pointers EXPECT_EQ compares addresses: a text that is no id must come
            // back as the very pointer passed in.
            EXPECT_EQ(resolved, c.text) << c.text;
            EXPECT_EQ(full, c.text) << c.text;
        } else {
            EXPECT_NE(resolved, c.text);
            EXPECT_NE(std::string(full).find(resolved), std::string::npos);
        }
    }
    EXPECT_STREQ(resolve_message_id("MC_10_3_2"), mc_get_msg_text(10, 3, 2));
    // Copied into a string, since the next call overwrites the shared result.
    std::string full = resolve_message_id_full("MC_10_3_2");
    EXPECT_EQ(full, std::string("VUC-103-002 ") + mc_get_msg_text(10, 3, 2));
}

TEST(MessageId, FullTextHasNoFixedSizeLimit) {
    // An unknown id resolves to the catalog's own "not in the catalog" text;
    // joining must keep all of it, whatever its length.
    std::string full = resolve_message_id_full("MC_2147483647_2147483647_2147483647");
    EXPECT_NE(full.find("2147483647.2147483647.2147483647"), std::string::npos);
    // A '%' left over would point to an unfilled placeholder in the catalog's fallback text.
    EXPECT_EQ(full.find('%'), std::string::npos);
}

}  // namespace
