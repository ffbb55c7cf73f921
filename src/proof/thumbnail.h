#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace vantra::proof {

// A small picture of a monitor, or of what should be on it: small enough that scaling, JPEG and a
// video's colours wash out, large enough that a window over a quarter of the monitor does not.
constexpr QSize thumbnailSize{64, 32};

// Safe on any thread.
QImage makeThumbnail(const QImage &picture);

// Why the monitor's thumbnail is not the expected one (a black area, or something else over a
// good part of it); none when they agree. Both are thumbnails.
std::optional<QString> differenceFrom(const QImage &shown, const QImage &expected);

// Why two thumbnails of a video a little apart are not a playing video: black, or standing still.
std::optional<QString> videoFault(const QImage &first, const QImage &second);

} // namespace vantra::proof
