// A reader of the launch pipe's message stream (see launch_pipe.h for the
// bytes), for hosts and tests: bytes are fed as they arrive and whole
// messages taken out. A byte that starts no message breaks the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace launch_pipe {

struct Message {
    enum Kind { Agents, Initialised, GuiLog, Text, UserExit, Status };
    Kind kind = Text;
    int32_t number = 0;  // "g": the data length; "e": the user index
    std::string text;    // "g": the data; "m", "e": the text; status: its letters
};

class MessageReader {
public:
    void feed(const void *bytes, std::size_t count);
    // The next whole message; false when none is complete yet or the
    // stream is broken.
    bool next(Message *message);
    bool broken() const { return !error_.empty(); }
    const std::string &error() const { return error_; }
    // Bytes fed but not yet part of a message.
    std::size_t pending() const { return buffer_.size() - at_; }

private:
    std::string buffer_;
    std::size_t at_ = 0;
    std::string error_;
};

// All messages of a recorded stream; *error says why it stopped early (a
// broken stream or a message cut short at the end), else stays empty.
std::vector<Message> decode_launch_messages(const std::string &bytes, std::string *error);

}  // namespace launch_pipe
