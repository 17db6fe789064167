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
#include <cstdint>

namespace kxrt {

// A large buffer about to be filled asked to be backed by the kernel's 2 MiB pages where
// it covers whole ones. Filled front to back, a 4 KiB page costs a fault (or a step of
// prefault()) and a page table entry each: for the hundreds of MiB of a large list's answer
// and rows that was a tenth of the time to the first paint. Only memory not yet touched
// gains, so it is asked right after the allocation. The advice covers the buffer's whole
// pages, not only its whole huge pages: a large block is a mapping of its own, and advice on
// a part of it would split it in two, which the allocator's growing it in place (mremap)
// then fails on, making it copy instead. Where the system turned transparent huge pages
// off, nothing changes.
inline void preferHugePages(const void *start, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t page = 4096;
    if (bytes < (std::size_t(4) << 20))
        return; // a buffer this small holds at most one whole huge page
    const auto from = reinterpret_cast<std::uintptr_t>(start) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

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
