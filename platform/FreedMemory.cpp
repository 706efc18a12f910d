#include "platform/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace FreedMemory {

void releaseToSystem()
{
#if defined(__GLIBC__)
    // every arena's free pages, not only the top of the main heap
    malloc_trim(0);
#endif
}

} // namespace FreedMemory
