// The values http_find_values returns for its (name, type, occurrence)
// triples, from one collected response.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FindRequest {
    std::string name;
    int type = 0;
    int occurrence = 0;
};

// The text a response scan reads: the collected bytes with every NUL
// turned into byte 254, so that a NUL does not end the scan.
std::string scannable_response(std::string_view bytes);

// One result per request, empty where nothing was found. A request takes
// the occurrence-th find (from 1) of its type with exactly its name; for
// redirect prefixes the first that resolves: an absolute one only when its
// depth equals the occurrence, a relative one always (against `directory`).
std::vector<std::optional<std::string>> find_values(std::string_view text, const std::vector<FindRequest> &requests,
                                                    const std::optional<std::string> &directory);
