// Reading aids of resprep and tracerep. The header pre-read applies the
// environment events between a user's start and its next script to the
// program's environment state, when the program passes over a script its
// task filter excludes; the child skip passes over a whole user.
#pragma once

#include <cstdint>
#include <functional>

// The program's environment state that the pre-read keeps current.
struct HeaderEnvironment {
    uint32_t current_client = 0;      // "C" (Client), "L" (Current_client)
    bool x_line = false;              // the current line ("l") is of kind X or S
    uint32_t current_connection = 0;  // "n" (Server_connection)
    // The kind letter of a line number; empty: every line is a non-X line.
    std::function<char(uint32_t line)> line_kind;
};

// Reads events until a script start (35), deactivate (30), user stop (44)
// or user start (43), applying environment events on the way; every other
// event, and an environment letter it does not use, is passed over. At a
// stopping type the event is pushed back and the result is true. At the
// end of the log, or when a read fails, the result is false and *status
// (when given) holds the reader's status.
bool preread_header_events(HeaderEnvironment &environment, uint16_t *status = nullptr);

// Passes over the rest of the current user's events.
uint16_t skip_child_events();
