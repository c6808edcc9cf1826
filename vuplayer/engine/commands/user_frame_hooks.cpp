// The registered script-start and exit steps: small lists filled at start-up
// and walked on the script's thread.
#include "vuplayer/engine/commands/user_frame_hooks.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

std::vector<UserFrameHook> &script_start_hooks() {
    static std::vector<UserFrameHook> hooks;
    return hooks;
}

std::array<std::vector<UserFrameHook>, EXIT_STEP_COUNT> &exit_hooks() {
    static std::array<std::vector<UserFrameHook>, EXIT_STEP_COUNT> hooks;
    return hooks;
}

void add_once(std::vector<UserFrameHook> &list, UserFrameHook hook) {
    if (hook != nullptr && std::find(list.begin(), list.end(), hook) == list.end()) list.push_back(hook);
}

// A hook may register further hooks while it runs: walk by index.
void run_all(const std::vector<UserFrameHook> &list) {
    for (std::size_t i = 0; i < list.size(); ++i) list[i]();
}

}  // namespace

void add_script_start_hook(UserFrameHook hook) { add_once(script_start_hooks(), hook); }

void run_script_start_hooks() { run_all(script_start_hooks()); }

void add_exit_hook(ExitStep step, UserFrameHook hook) {
    int place = static_cast<int>(step);
    if (place < 0 || place >= EXIT_STEP_COUNT) return;
    add_once(exit_hooks()[static_cast<std::size_t>(place)], hook);
}

void run_exit_hooks(ExitStep step) {
    int place = static_cast<int>(step);
    if (place < 0 || place >= EXIT_STEP_COUNT) return;
    run_all(exit_hooks()[static_cast<std::size_t>(place)]);
}
