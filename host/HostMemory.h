#pragma once

// How the window host's allocator hands memory back. A list of a million brokers is read
// through blocks of tens of MiB that live for one refresh; left to its defaults, glibc's
// malloc raises its mmap threshold after the first such block is freed, and from then on
// keeps the next ones in its heap, where a refresh leaves holes the process never returns.

namespace kxhost {

// Fixes the thresholds so that large blocks are always mapped on their own and go back to
// the system when freed. Called first thing in the window host.
void TuneAllocator();

} // namespace kxhost
