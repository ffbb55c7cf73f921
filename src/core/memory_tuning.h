#pragma once

namespace vantra {

// Sets the allocator up for a program that downloads and decodes pictures of megabytes each
// and then holds them for hours; call it first thing in main().
void tuneMemoryAllocator();

} // namespace vantra
