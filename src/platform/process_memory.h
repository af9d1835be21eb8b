#pragma once

// The C library's heap, tuned for a program that starts and ends video
// engines all the time: each runs a dozen threads that allocate frames and
// packets, from a few KiB to a few MiB, and free them all when it ends.
namespace vexalo::platform {

// Sets the heap up so that what ended engines freed goes back to the system
// rather than staying scattered over per-thread arenas. Called before main(),
// while no other thread runs. Nothing to do where the system heap already
// does so.
void tuneAllocator();

// Hands the pages freed inside the heap back to the system. Walks the whole
// heap: call it on a worker thread, after an engine or a measure has ended.
void returnFreedMemory();

} // namespace vexalo::platform
