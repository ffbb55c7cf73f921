#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace vantra {

inline constexpr qsizetype maxThumbnailBytes = 100 * 1024;

// The JPEG as given when it fits in maxBytes, else made smaller (fewer pixels, then lower quality)
// until it does; empty if it is no picture.
QByteArray jpegThumbnail(const QByteArray &jpeg, qsizetype maxBytes = maxThumbnailBytes);

// The screenshot topic's message: {"time": …, "request_id": …, "jpeg": base64}.
QByteArray screenshotMessage(const QByteArray &thumbnail, const QDateTime &takenAt, const QString &requestId);

} // namespace vantra
