#pragma once

namespace vexalo::platform {

// When the heap is trimmed. returnFreedMemory() walks every arena holding
// its lock, and those arenas are shared by the threads that draw and play:
// a trim while a song opens or plays stalls them (worse from a thread of
// idle priority, which can be preempted with the lock held). So a trim is
// only owed when an engine or a measure ends, and done once no song opens
// or plays, on a thread of normal priority.
class HeapTrim
{
public:
    // Something that held much memory has ended.
    static void owe();
    // A player starts or stops opening or playing. Returns true when a trim
    // is owed and nothing plays any more: call trimIfIdle() then, on a
    // worker thread of normal priority.
    static bool setBusy(bool busy);
    // Trims the heap if a trim is owed and nothing opens or plays. Returns
    // whether it did. Never on an idle-priority thread.
    static bool trimIfIdle();
    // Trims done so far in the process.
    static int trims();
};

} // namespace vexalo::platform
