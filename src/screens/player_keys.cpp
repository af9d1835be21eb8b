#include "screens/player_keys.h"

#include <Qt>

namespace vexalo {

PlayerKey playerKey(int key, int modifiers, bool autoRepeat)
{
    const auto mods = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    const bool plain = (mods & ~Qt::ShiftModifier) == Qt::NoModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool bare = mods == Qt::NoModifier;

    const PlayerKey notOurs;
    auto does = [](PlayerAction action) { return PlayerKey{true, action}; };
    auto toggles = [autoRepeat](PlayerAction action) {
        return autoRepeat ? PlayerKey{true, std::nullopt} : PlayerKey{true, action};
    };

    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_K:
        return plain ? toggles(PlayerAction::TogglePlay) : notOurs;
    case Qt::Key_M:
        return plain ? toggles(PlayerAction::ToggleMute) : notOurs;
    case Qt::Key_G:
        return plain ? toggles(PlayerAction::ToggleGuide) : notOurs;
    case Qt::Key_N:
        return plain ? toggles(PlayerAction::PlayNext) : notOurs;
    case Qt::Key_F:
        if (ctrl)
            return does(PlayerAction::Search);
        return plain ? toggles(PlayerAction::ToggleFullScreen) : notOurs;
    case Qt::Key_Slash:
        return plain ? does(PlayerAction::Search) : notOurs;
    case Qt::Key_F11:
        return bare ? toggles(PlayerAction::ToggleFullScreen) : notOurs;
    case Qt::Key_Escape:
        return bare ? does(PlayerAction::LeaveFullScreen) : notOurs;
    case Qt::Key_Left:
        if (bare)
            return does(PlayerAction::SeekBack);
        return ctrl ? does(PlayerAction::SlowDown) : notOurs;
    case Qt::Key_Right:
        if (bare)
            return does(PlayerAction::SeekForward);
        return ctrl ? does(PlayerAction::SpeedUp) : notOurs;
    case Qt::Key_Up:
        if (bare)
            return does(PlayerAction::VolumeUp);
        return ctrl ? does(PlayerAction::KeyUp) : notOurs;
    case Qt::Key_Down:
        if (bare)
            return does(PlayerAction::VolumeDown);
        return ctrl ? does(PlayerAction::KeyDown) : notOurs;
    case Qt::Key_R:
        return ctrl ? does(PlayerAction::ResetTuning) : notOurs;
    default:
        return notOurs;
    }
}

} // namespace vexalo
