#pragma once

// The pages of large buffers: made ready ahead of their writing, given back behind their
// reading.
//
// Fresh anonymous pages made ready for writing in one call: a large buffer written front to
// back otherwise takes a fault per page on first touch, which costs more than the kernel's
// doing the same pages at once. Where the kernel cannot (before Linux 5.14), the pages fault
// in as before.

#include <sys/mman.h>

#include <cstddef>

namespace kxrt {

inline void prefault(void *pageAligned, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    ::madvise(pageAligned, bytes, MADV_POPULATE_WRITE);
#else
    (void)pageAligned;
    (void)bytes;
#endif
}

// Pages whose contents nobody will read again given back to the system; they read as zeros
// after. Only for memory of one's own that nothing else points into.
inline void releasePages(void *pageAligned, std::size_t bytes)
{
    ::madvise(pageAligned, bytes, MADV_DONTNEED);
}

} // namespace kxrt
