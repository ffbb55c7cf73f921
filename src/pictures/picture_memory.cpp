/*
 * Provides the buffer a decoder writes into. On Linux, a picture of 2 MiB or more gets its own
 * anonymous mapping, which QImage gives back through a cleanup function once its last copy is
 * gone; smaller pictures, and other platforms, use QImage's own allocation.
 */
#include "picture_memory.h"

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace vantra {

#ifdef Q_OS_LINUX
namespace {

constexpr qsizetype largePage = 2 * 1024 * 1024;

// QImage hands its cleanup function a single pointer, but munmap needs both address and length.
struct Mapping
{
    void *address;
    size_t length;
};

void unmap(void *info)
{
    const auto *mapping = static_cast<Mapping *>(info);
    munmap(mapping->address, mapping->length);
    delete mapping;
}

} // namespace

QImage allocatePicture(QSize size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.isEmpty() || depth == 0)
        return {};
    // QImage's own line length: whole 32-bit words.
    const qsizetype bytesPerLine = ((qsizetype(size.width()) * depth + 31) / 32) * 4;
    // At 32 bits per pixel, 1920×1080 takes 7680 × 1080 = 8,294,400 bytes and is mapped; 640×480
    // takes 1,228,800 and is not.
    const qsizetype length = bytesPerLine * size.height();
    if (length < largePage)
        return QImage(size, format);
    void *const address = mmap(nullptr, size_t(length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return {};
    // Only a hint: without large pages the memory is still there, faulted in page by page.
    madvise(address, size_t(length), MADV_HUGEPAGE);
    auto *mapping = new Mapping{address, size_t(length)};
    return QImage(static_cast<uchar *>(address), size.width(), size.height(), bytesPerLine, format, unmap,
                  mapping);
}

#else

QImage allocatePicture(QSize size, QImage::Format format)
{
    return QImage(size, format);
}

#endif

} // namespace vantra
