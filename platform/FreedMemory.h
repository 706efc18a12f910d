#pragma once

// Hands the memory the allocator keeps free back to the system. A run's encoder and capture
// threads free tens of megabytes when they end; glibc keeps those pages in the arenas of
// threads that are gone, so the resident size would climb with every run. Thread-safe; takes
// a few milliseconds, so it is run off the main thread.
namespace FreedMemory {
void releaseToSystem();

// Sets the allocator up so that what a run frees can be handed back. Called once at the start,
// before any thread; children inherit the page rule.
// - Two arenas: each thread that comes and goes (encoder, capture, queues) otherwise got an
//   arena of its own, up to eight per core, and every arena kept pages held by a few small
//   blocks; 20 runs took the resident size from 89 to 127 MB, with two arenas to about 83.
// - A fixed mmap threshold: glibc otherwise raises it to the largest block freed, so a run's
//   picture buffers came from the heap after the first run and left it in pieces; from 1 MB up
//   a block is mapped on its own and unmapped when freed. With it the size stays level.
// - Small pages: x264 asks for huge pages on its large buffers; once freed, those ranges go back
//   to the allocator still marked, and each small block later placed in one holds a whole 2 MB
//   page (the kernel fills a marked range on the first touch and again in khugepaged), which
//   no trim gives back.
void limitHeldMemory();
} // namespace FreedMemory
