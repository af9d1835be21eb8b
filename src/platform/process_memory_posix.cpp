#include "platform/process_memory.h"

#include <cstdlib> // says whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vexalo::platform {

// With glibc's defaults every engine thread may get an arena of its own (up to
// eight per core) and, once a large block has been freed, large blocks are no
// longer mapped on their own but carved out of the arenas: what ended engines
// freed stays in the process and grows with every song change. Measured over
// 100 song changes: 545 MiB resident with the defaults, 268 MiB with two
// arenas and a fixed mapping threshold.
void tuneAllocator()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
    // Fixed (not raised by each large block freed): frames and textures are
    // mapped apart and handed back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace vexalo::platform
