#pragma once

namespace vantra {

// Sets the allocator up for a program that downloads and decodes pictures of megabytes each
// and then holds them for hours; call it first thing in main().
void tuneMemoryAllocator();

// Gives the memory freed since the last time back to the system; for a quiet moment after work
// that freed a lot, as the allocator keeps what it may soon need again. Any thread may call it.
void returnFreedMemory();

} // namespace vantra
