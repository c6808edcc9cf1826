// Load faults as values, and their hand-over to the player's fatal path:
// the arguments (numbers and texts, in the catalog text's order) become
// the variadic arguments of the matching error kind.
#include "vuplayer/engine/loader/load_error.h"

#include <cerrno>
#include <utility>

#include "vuplayer/engine/diagnostics/player_diagnostics.h"

std::string LoadError::describe() const {
    std::string text = kind == LoadErrorKind::user ? "user" : kind == LoadErrorKind::system ? "system" : "program";
    text += " " + std::to_string(number) + " (";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ", ";
        if (const long *n = std::get_if<long>(&arguments[i]))
            text += std::to_string(*n);
        else
            text += std::get<std::string>(arguments[i]);
    }
    return text + ")";
}

void throw_load_error(LoadErrorKind kind, int number, std::vector<LoadError::Argument> arguments, int saved_errno) {
    LoadError error;
    error.kind = kind;
    error.number = number;
    error.arguments = std::move(arguments);
    error.saved_errno = saved_errno;
    throw error;
}

void load_system_error(int number, std::vector<LoadError::Argument> arguments) {
    throw_load_error(LoadErrorKind::system, number, std::move(arguments), errno);
}

namespace {

constexpr std::size_t MAX_ARGUMENTS = 4;

template <typename... A>
[[noreturn]] void fire(const LoadError &error, A... args) {
    switch (error.kind) {
    case LoadErrorKind::user: user_error(error.number, args...);
    case LoadErrorKind::system: errno = error.saved_errno; system_error(error.number, args...);
    case LoadErrorKind::program: break;
    }
    program_error(error.number, args...);
}

// Unpacks the argument list into a call, one argument at a time, each as a
// long or a text pointer.
template <typename... A>
[[noreturn]] void unpack(const LoadError &error, std::size_t at, A... args) {
    if constexpr (sizeof...(A) == MAX_ARGUMENTS) {
        fire(error, args...);
    } else {
        if (at >= error.arguments.size()) fire(error, args...);
        if (const long *n = std::get_if<long>(&error.arguments[at]))
            unpack(error, at + 1, args..., *n);
        else
            unpack(error, at + 1, args..., std::get<std::string>(error.arguments[at]).c_str());
    }
}

}  // namespace

void report_load_error(const LoadError &error) { unpack(error, 0); }
