// The decoded records of the log reader: one of each, overwritten in place
// as events are read. A field the current record's class does not carry
// keeps the value of the last record that carried it.
#pragma once

#include <cstdint>
#include <string>

// A command event (record classes 1 to 3).
struct ReportEvent {
    uint8_t type = 0;
    uint8_t length = 0;
    uint8_t status = 0;  // 1: the command passed (expected response)
    uint8_t group = 0;
    uint32_t count = 0;
    uint16_t executable_count = 0;
    uint16_t source_line = 0;
    uint32_t data_offset = 0;
    uint32_t data_length = 0;
    uint32_t second_offset = 0;  // the two u32 after the name's NUL, else 0
    uint32_t second_length = 0;
    uint32_t stamp1 = 0;
    uint32_t stamp2 = 0;  // classes 2, 3
    uint32_t stamp3 = 0;  // class 3
    uint32_t stamp4 = 0;  // class 3
    uint16_t group_word = 0;
    uint16_t group_word2 = 0;
    uint16_t count_word = 0;       // low half of count
    uint16_t executable_word = 0;  // copy of executable_count
    // Class 3: the record's; types 46-48: stamp 2; else the running "n" value.
    uint32_t connection_id = 0;
    uint32_t connection_id3 = 0;  // the class-3 record's connection id
    std::string name;             // the command id
    std::string second_text;      // the second text of a "user_defined" event
};

// A user record (class 4: types 20, 43, 44).
struct UserRecord {
    uint8_t type = 0;
    uint8_t length = 0;
    uint8_t byte2 = 0;
    uint8_t name_length = 0;
    uint32_t data_file_number = 0;
    uint32_t word8 = 0;
    uint32_t start_time = 0;  // seconds since 1970
    uint32_t user_number = 0;
    uint32_t index = 0;  // one more than stored
    uint32_t data_base_offset = 0;
    uint16_t log_version = 0;
    std::string name;
};

// An environment record (class 5: type 33).
struct EnvironmentRecord {
    uint8_t type = 0;
    uint8_t length = 0;
    uint8_t letter = 0;  // the VU environment variable's letter
    uint8_t index = 0;
    uint32_t value = 0;
    std::string text;  // replaced only by a record that carries text
};

// A script record (class 6: type 35).
struct ScriptRecord {
    uint8_t type = 0;
    uint8_t length = 0;
    uint8_t kind = 0;  // 'b' or 'B' at a script start
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    std::string name;  // replaced only by a record that carries a name
};

// The reader's decoded state: the four records and the running connection
// id (the value of the last environment record with letter "n").
struct DecodedEvents {
    ReportEvent event;
    UserRecord user;
    EnvironmentRecord environment;
    ScriptRecord script;
    uint32_t running_connection_id = 0;
};
