#include "platform/heap_trim.h"

#include "platform/process_memory.h"

#include <mutex>

namespace vexalo::platform {

namespace {

struct TrimState
{
    std::mutex mutex;
    int busy = 0;
    bool owed = false;
    int trims = 0;
};

TrimState &state()
{
    static TrimState trim;
    return trim;
}

} // namespace

void HeapTrim::owe()
{
    std::lock_guard lock(state().mutex);
    state().owed = true;
}

bool HeapTrim::setBusy(bool busy)
{
    std::lock_guard lock(state().mutex);
    state().busy += busy ? 1 : -1;
    if (state().busy < 0)
        state().busy = 0;
    return state().busy == 0 && state().owed;
}

bool HeapTrim::trimIfIdle()
{
    {
        std::lock_guard lock(state().mutex);
        if (state().busy > 0 || !state().owed)
            return false;
        state().owed = false;
        ++state().trims;
    }
    returnFreedMemory();
    return true;
}

int HeapTrim::trims()
{
    std::lock_guard lock(state().mutex);
    return state().trims;
}

} // namespace vexalo::platform
