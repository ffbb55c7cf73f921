#include "memory_tuning.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vantra {

void tuneMemoryAllocator()
{
#ifdef __GLIBC__
    // A decoded picture (several megabytes) gets a mapping of its own, which goes back to the
    // system when it is freed: a reload or one very large picture leaves the process no bigger.
    // glibc's own threshold rises to the size of the first such block freed, after which freed
    // pictures would stay in its heaps for good.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    // Downloads allocate and free blocks of a few hundred kilobytes by the thousand; a heap that
    // gave its top back to the system each time would map it in again at once, page by page, and
    // download at half the speed. returnFreedMemory() gives it back once the work is done.
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    // glibc gives threads heaps of their own, up to eight per core, and a heap once grown keeps
    // its free pages: a video's decoder and queue threads, new at every turn, would leave the
    // process growing with the core count for many minutes. Two heaps serve the program's few
    // busy threads.
    mallopt(M_ARENA_MAX, 2);
#endif
}

void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace vantra
