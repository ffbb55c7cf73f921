#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace vantra {

// Pictures whose header claims more pixels than this are refused instead of
// decoded. JPEG files get a higher limit because they are decoded already
// scaled down, so only the small buffer is ever allocated.
inline constexpr qint64 maxPicturePixels = 100'000'000;
inline constexpr qint64 maxJpegPixels = 400'000'000;

// Reads the picture file at `path`, turned upright as its EXIF orientation
// says, and returns it scaled to cover `targetDevicePixels` with the
// overflow cut off evenly on both sides: the result is exactly that size,
// RGB32 when it is opaque, ARGB32_Premultiplied otherwise. On failure it
// returns a null image and, when `error` is given, says why there. Pure and
// safe to call from any thread.
QImage decodeCover(const QString &path, QSize targetDevicePixels, QString *error = nullptr);

// About the most memory decodeCover allocates at once for the file, read from its header: what
// the decode budget counts. Small when the file cannot be read, as its decode then fails early.
qint64 decodeCost(const QString &path, QSize targetDevicePixels);

// The centred part of `image` that has the aspect ratio of `target`, scaled to `target`, in the
// formats decodeCover returns; a null image when there is not enough memory.
QImage coverCrop(QImage image, QSize target);

} // namespace vantra
