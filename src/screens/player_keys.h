#pragma once

#include <optional>

namespace vexalo {

// What one of the player's keys asks for.
enum class PlayerAction {
    TogglePlay,
    ToggleMute,
    ToggleGuide,
    PlayNext,
    ToggleFullScreen,
    LeaveFullScreen,
    Search,
    SeekBack,
    SeekForward,
    SlowDown,
    SpeedUp,
    VolumeUp,
    VolumeDown,
    KeyUp,
    KeyDown,
    ResetTuning,
};

// A key press as the player reads it.
struct PlayerKey
{
    // The key is one of the player's: nobody else gets it.
    bool taken = false;
    // What it does; none for a held toggle's repeats.
    std::optional<PlayerAction> action;
};

// The player's key table, as the README lists it. The numeric keypad's
// arrows are arrows; Shift is ignored for letters and Space, so that Caps
// Lock or a held Shift changes nothing. Toggles ignore a held key's repeats.
PlayerKey playerKey(int key, int modifiers, bool autoRepeat);

} // namespace vexalo
