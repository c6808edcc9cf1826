// The breakdown levels of resprep's and usagerep's "-v": up to three of
// "c" (command id), "t" (task) and "u" (user), in order, or one digit:
// 1 none, 2 "u", 3 "t", 4 "u" then "t".
#pragma once

#include <string>
#include <string_view>

struct BreakdownLevels {
    std::string levels;         // the level letters in order
    bool given = false;         // a breakdown was given
    bool uses_command = false;  // "c" is one of the levels
};

// Fills the levels from the option's text. A letter given twice (errors
// 388-390), another character (391) or more than three letters (392) ends
// the program.
void parse_breakdown(std::string_view text, BreakdownLevels &levels);
