/*
 * Shrinks a screenshot until it fits a byte limit and wraps it, as base64, in a compact JSON
 * message.
 */
#include "fleet/screenshot_payload.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantra {
namespace {

QByteArray encode(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

} // namespace

QByteArray jpegThumbnail(const QByteArray &jpeg, qsizetype maxBytes)
{
    // Only bytes that begin with the JPEG start marker pass through unchanged; another picture
    // format is encoded anew even when small enough.
    if (jpeg.size() <= maxBytes && jpeg.startsWith("\xFF\xD8"))
        return jpeg;
    QImage image = QImage::fromData(jpeg);
    if (image.isNull())
        return {};
    int width = std::min(image.width(), 960);
    // Quality falls first, at full width: 80, 65, 50, 35, 30. After that it stays at 30 and the
    // width shrinks by a quarter each round: 960, 720, 540.
    for (int quality = 80;; quality = std::max(30, quality - 15)) {
        const QImage scaled = image.scaledToWidth(width, Qt::SmoothTransformation);
        QByteArray bytes = encode(scaled, quality);
        // Ends the loop: at 64 pixels or narrower, a picture still too large gives an empty
        // result.
        if (bytes.size() <= maxBytes || width <= 64)
            return bytes.size() <= maxBytes ? bytes : QByteArray();
        if (quality == 30)
            width = width * 3 / 4;
    }
}

QByteArray screenshotMessage(const QByteArray &thumbnail, const QDateTime &takenAt, const QString &requestId)
{
    QJsonObject message{{QStringLiteral("time"), takenAt.toUTC().toString(Qt::ISODateWithMs)},
                        {QStringLiteral("jpeg"), QString::fromLatin1(thumbnail.toBase64())}};
    if (!requestId.isEmpty())
        message.insert(QStringLiteral("request_id"), requestId);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

} // namespace vantra
