// The one option-state record of the virtual user.
#include "vuplayer/engine/diagnostics/player_state.h"

PlayerState &player_state() {
    static PlayerState state;
    return state;
}
