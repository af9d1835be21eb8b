// Windows: the thread's execution state keeps the display and the system awake.
#include "playback/display_sleep_inhibitor.h"

#include <windows.h>

namespace vexalo {

namespace {

class ExecutionStateInhibitor : public DisplaySleepInhibitor
{
public:
    ~ExecutionStateInhibitor() override { setHeld(false); }

    // The state belongs to the calling thread: always the interface thread.
    void setHeld(bool held) override
    {
        if (held == m_held)
            return;
        m_held = held;
        SetThreadExecutionState(held ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
    }

private:
    bool m_held = false;
};

} // namespace

std::unique_ptr<DisplaySleepInhibitor> DisplaySleepInhibitor::create()
{
    return std::make_unique<ExecutionStateInhibitor>();
}

} // namespace vexalo
