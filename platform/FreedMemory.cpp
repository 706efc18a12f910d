#include "platform/FreedMemory.h"

// any C library header: it says which library this is
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace FreedMemory {

void releaseToSystem()
{
#if defined(__GLIBC__)
    // every arena's free pages, not only the top of the main heap
    malloc_trim(0);
#endif
}

void limitHeldMemory()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
#if defined(__linux__)
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
}

} // namespace FreedMemory
