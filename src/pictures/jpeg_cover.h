#pragma once

#include "file_bytes.h"
#include "jpeg_decoder.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace vantra {

// libjpeg fills the missing part of a file that ends early with grey and only
// warns, so a cut-off file would be shown half grey. This walks the segments
// up to the end-of-image marker and says what is wrong, or returns nothing
// when the marker is there.
QString jpegStructureError(const uchar *data, qint64 size);

// A JPEG that libjpeg turns into RGB, decoded at the smallest eighths that still cover the target,
// so that libjpeg computes only that picture, then scaled smoothly in one pass and cut, then turned
// upright. The file's bytes are let go as soon as they are decoded. A null image on failure, with
// the reason in `reason`.
QImage decodeJpegCover(std::optional<FileBytes> &bytes, const JpegHeader &header, QSize target,
                       QString *reason);

// What decodeJpegCover allocates at most at once for a file of `fileSize` bytes with this header.
qint64 jpegCoverCost(const JpegHeader &header, qint64 fileSize, QSize target);

} // namespace vantra
