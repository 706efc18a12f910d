#pragma once

// Hands the memory the allocator keeps free back to the system. A run's encoder and capture
// threads free tens of megabytes when they end; glibc keeps those pages in the arenas of
// threads that are gone, so the resident size would climb with every run. Thread-safe; takes
// a few milliseconds, so it is run off the main thread.
namespace FreedMemory {
void releaseToSystem();
} // namespace FreedMemory
