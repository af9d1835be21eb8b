#pragma once

#include <QObject>

#include <memory>

namespace vexalo {

// Keeps the display awake (no screen saver, no blanking, no sleep) while it
// is held. One implementation per system; none of them waits.
class DisplaySleepInhibitor : public QObject
{
    Q_OBJECT

public:
    // The implementation for this system.
    static std::unique_ptr<DisplaySleepInhibitor> create();

    // Whatever is held when the inhibitor goes is released.
    ~DisplaySleepInhibitor() override = default;

    virtual void setHeld(bool held) = 0;
};

} // namespace vexalo
