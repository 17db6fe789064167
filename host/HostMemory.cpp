#include "host/HostMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kxhost {

void TuneAllocator()
{
#if defined(__GLIBC__)
    // Blocks of 256 KiB and more are mapped each on its own; setting the value also turns
    // off malloc's raising of it after a large free, which is what made the heap keep them.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Free memory at the heap's top beyond 8 MiB goes back at once.
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

} // namespace kxhost
