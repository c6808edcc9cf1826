// A fault found while loading an object file: the error kind, its catalog
// number (set 3) and its printf arguments. The loader throws it while its
// areas are still owned by RAII holders; load_script reports it through the
// player's one fatal path, and tests and the fuzz target catch it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

enum class LoadErrorKind { user, system, program };

struct LoadError {
    using Argument = std::variant<long, std::string>;
    LoadErrorKind kind = LoadErrorKind::program;
    int number = 0;
    std::vector<Argument> arguments;  // at most 4, in the catalog text's order
    int saved_errno = 0;              // system errors: errno when it was found

    // "user 175 (...)" for test messages.
    std::string describe() const;
};

[[noreturn]] void throw_load_error(LoadErrorKind kind, int number, std::vector<LoadError::Argument> arguments = {},
                                   int saved_errno = 0);
[[noreturn]] inline void load_user_error(int number, std::vector<LoadError::Argument> arguments = {}) {
    throw_load_error(LoadErrorKind::user, number, std::move(arguments));
}
[[noreturn]] inline void load_program_error(int number, std::vector<LoadError::Argument> arguments = {}) {
    throw_load_error(LoadErrorKind::program, number, std::move(arguments));
}
[[noreturn]] void load_system_error(int number, std::vector<LoadError::Argument> arguments = {});

// Hands the error to the player's diagnostics (never returns).
[[noreturn]] void report_load_error(const LoadError &error);

// Catalog numbers of set 3 that the loader and the external routines use.
namespace load_errors {
// user (subset 6)
constexpr int LIBRARY_OPEN = 131;
constexpr int OLD_ARRAY_AREAS = 174;
constexpr int BAD_RELEASE_BITS = 175;
constexpr int UNSUPPORTED_FLAG = 176;
constexpr int RELEASE_25 = 177;
constexpr int UNKNOWN_RELEASE = 178;
constexpr int BAD_HEADER_FIELD = 179;
constexpr int ENTRY_OUTSIDE_CODE = 180;
constexpr int EXTERNAL_NOT_FOUND = 182;
constexpr int READ_ERROR_BAD_HEADER = 183;
constexpr int PERSISTENT_TYPE_CHANGED = 184;
// system (subset 8)
constexpr int SKIP_COOKIE_GAP = 34;  // the gap before the line table
constexpr int NO_MEMORY = 36;
constexpr int SKIP_INFO_GAP = 37;
constexpr int OPEN_FAILED = 39;
constexpr int SHORT_READ = 40;
// program (subset 9)
constexpr int OLD_CODE_260 = 190;
constexpr int OLD_CODE_UNKNOWN = 191;
constexpr int ENV_NUMBER = 192;
constexpr int ENV_TYPE = 193;
constexpr int BUILTIN_NUMBER = 194;
constexpr int TOO_MANY_SHARED = 195;
constexpr int TOO_FEW_SHARED = 196;
constexpr int BAD_OPCODE = 197;
constexpr int INT_READONLY = 198;
constexpr int STRING_READONLY = 199;
constexpr int READ_ERROR = 200;
constexpr int PERSISTENT_SHARED = 201;
constexpr int INDEX_OUTSIDE_AREA = 202;
constexpr int CODE_ADDRESS_OUTSIDE = 203;
constexpr int KEEP_NOT_PERSISTENT = 204;
constexpr int KEEP_SHARED = 205;
constexpr int KEEP_TYPE_CHANGED = 206;
constexpr int KEEP_BAD_TYPE = 207;
constexpr int INTEGER_FOR_STRING = 214;
}  // namespace load_errors
