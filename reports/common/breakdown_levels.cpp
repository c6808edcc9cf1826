// The "-v" breakdown parser: the digit form or up to three distinct level
// letters; a bad value is a numbered error and the fatal end.
#include "reports/common/breakdown_levels.h"

#include "reports/common/report_messages.h"

namespace {

constexpr int kCommandTwiceError = 388;
constexpr int kTaskTwiceError = 389;
constexpr int kUserTwiceError = 390;
constexpr int kBadLevelError = 391;
constexpr int kTooManyLevelsError = 392;
constexpr std::size_t kMaxLevels = 3;

[[noreturn]] void fail(int error) {
    msg_error(error);
    fatal_exit();
}

}  // namespace

void parse_breakdown(std::string_view text, BreakdownLevels &out) {
    out = BreakdownLevels{};
    out.given = true;
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '4') {
        static constexpr const char *kDigitLevels[] = {"", "u", "t", "ut"};
        out.levels = kDigitLevels[text[0] - '1'];
        return;
    }
    for (char c : text) {
        if (out.levels.size() == kMaxLevels) fail(kTooManyLevelsError);
        switch (c) {
        case 'c':
            if (out.uses_command) fail(kCommandTwiceError);
            out.uses_command = true;
            break;
        case 't':
            if (out.levels.find('t') != std::string::npos) fail(kTaskTwiceError);
            break;
        case 'u':
            if (out.levels.find('u') != std::string::npos) fail(kUserTwiceError);
            break;
        default: fail(kBadLevelError);
        }
        out.levels += c;
    }
}
