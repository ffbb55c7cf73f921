#pragma once

#include <QImage>
#include <QSize>

namespace vantra {

// An uninitialised picture of the size and format, for a decoder to write into; a null image
// when there is not enough memory. Pictures of megabytes get memory of their own that may use
// the system's large pages: a decoder's first writes to fresh memory then fault it in 2 MiB at
// a time rather than 4 KiB, which saves a third of a decode's time on a virtual machine.
QImage allocatePicture(QSize size, QImage::Format format);

} // namespace vantra
