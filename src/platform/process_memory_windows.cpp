#include "platform/process_memory.h"

#include <malloc.h>

namespace vexalo::platform {

// The Windows heap (with its low-fragmentation front end) already gives large
// freed blocks back to the system.
void tuneAllocator() {}

void returnFreedMemory()
{
    _heapmin();
}

} // namespace vexalo::platform
