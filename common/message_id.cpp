/*
 * Replaces message ids by catalog text; both resolvers share one parser and return the caller's
 * own pointer when it fails.
 */
#include "common/message_id.h"

#include <cstdio>
#include <string>

#include "platform/msgcat/msgcat.h"

namespace {

bool parse_message_id(const char *text, int *set, int *subset, int *number) {
    // All three numbers must be read: "MC_10_3" yields 2, so it is plain text.
    return text != nullptr && std::sscanf(text, "MC_%d_%d_%d", set, subset, number) == 3;
}

}  // namespace

const char *resolve_message_id(const char *text) {
    int set, subset, number;
    if (!parse_message_id(text, &set, &subset, &number)) return text;
    return mc_get_msg_text(set, subset, number);
}

const char *resolve_message_id_full(const char *text) {
    // Static, so the returned characters outlive the call.
    static std::string joined;
    int set, subset, number;
    if (!parse_message_id(text, &set, &subset, &number)) return text;
    joined = mc_get_msg_identity(0, set, subset, number);
    joined += ' ';
    joined += mc_get_msg_text(set, subset, number);
    return joined.c_str();
}
