#include "jpeg_cover.h"

#include "cover_size.h"
#include "picture_decoder.h"
#include "picture_memory.h"

#include <QPoint>
#include <QSizeF>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vantra {
namespace {

bool isStandaloneJpegMarker(uchar marker)
{
    return (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01;
}

// The cover size in the orientation the file stores: a picture turned a quarter is cut and scaled
// before it is turned, which moves the smaller picture.
QSize storedTarget(const JpegHeader &header, QSize target)
{
    return header.transformation.testFlag(QImageIOHandler::TransformationRotate90) ? target.transposed()
                                                                                   : target;
}

// The axes of the stored picture that end up reversed once it is turned upright.
std::pair<bool, bool> reversedAxes(QImageIOHandler::Transformations transformation)
{
    const bool mirror = transformation.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = transformation.testFlag(QImageIOHandler::TransformationFlip);
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
        return {mirror, !flip}; // a quarter turn clockwise reverses what was the vertical
    return {mirror, flip};
}

// Scaled smoothly as a whole to the size at which it covers `stored` (the cover size in the
// orientation the file stores), as a full decode scaled down would be, then the centre cut out.
// The last column and row of a picture decoded at eighths may stand for part of a pixel, which
// is scaled with the rest so that the scale stays exact. The cut is centred to the pixel before,
// or after along an axis that is reversed when turned upright, so that it lands where it would
// in the picture turned first.
QImage scaleAndCut(QImage decoded, const JpegHeader &header, int eighths, QSize stored)
{
    const QSize covering = coverScaledSize(header.size, stored);
    const QSizeF extent = QSizeF(header.size) * (eighths / 8.0);
    const QSize scaledSize(qRound(decoded.width() * covering.width() / extent.width()),
                           qRound(decoded.height() * covering.height() / extent.height()));
    QImage scaled = decoded.size() == scaledSize
                        ? std::move(decoded)
                        : decoded.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    decoded = QImage();
    if (scaled.isNull() || scaled.size() == stored)
        return scaled;
    const auto [reversedAcross, reversedDown] = reversedAxes(header.transformation);
    const auto offset = [](int spare, bool reversed) { return reversed ? spare - spare / 2 : spare / 2; };
    const QPoint origin(offset(covering.width() - stored.width(), reversedAcross),
                        offset(covering.height() - stored.height(), reversedDown));
    // Into memory of its own, which faults in fast as the decode's does.
    QImage cut = allocatePicture(stored, scaled.format());
    if (cut.isNull())
        return {};
    for (int y = 0; y < stored.height(); ++y)
        std::memcpy(cut.scanLine(y), scaled.constScanLine(origin.y() + y) + origin.x() * 4,
                    size_t(stored.width()) * 4);
    return cut;
}

} // namespace

QString jpegStructureError(const uchar *data, qint64 size)
{
    const QString truncated = QStringLiteral("the JPEG file ends before its picture data is complete");
    qint64 pos = 2; // after the start-of-image marker, which the format detection has seen
    while (true) {
        // libjpeg skips stray bytes between segments too.
        while (pos < size && data[pos] != 0xFF)
            ++pos;
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return truncated;
        const uchar marker = data[pos++];
        if (marker == 0xD9)
            return {};
        if (isStandaloneJpegMarker(marker))
            continue;
        if (pos + 2 > size)
            return truncated;
        const int length = (data[pos] << 8) | data[pos + 1];
        if (length < 2)
            return QStringLiteral("the JPEG file has a malformed segment at byte %1").arg(pos);
        pos += length;
        if (pos > size)
            return truncated;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data follows a start of scan. It ends at the first 0xFF
        // that is neither a stuffed zero nor a restart marker.
        while (true) {
            const void *found = std::memchr(data + pos, 0xFF, size_t(size - pos));
            if (!found)
                return truncated;
            pos = static_cast<const uchar *>(found) - data;
            if (pos + 1 >= size)
                return truncated;
            const uchar next = data[pos + 1];
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                break;
            pos += 2;
        }
    }
}

QImage decodeJpegCover(std::optional<FileBytes> &bytes, const JpegHeader &header, QSize target,
                       QString *reason)
{
    const QSize stored = storedTarget(header, target);
    const int eighths = header.eighthsFor(coverScaledSize(header.size, stored));
    if (const QSize decoded = header.sizeAt(eighths);
        qint64(decoded.width()) * decoded.height() > maxPicturePixels) {
        *reason = QStringLiteral("the picture of %1 pixels would be decoded at %2 for the cover size "
                                 "%3, more than the %4 megapixels that are decoded")
                      .arg(sizeText(header.size), sizeText(decoded), sizeText(target))
                      .arg(maxPicturePixels / 1'000'000);
        return {};
    }
    QString libjpegReason;
    QImage decoded = decodeJpeg(bytes->data(), bytes->size(), eighths, &libjpegReason);
    bytes.reset();
    if (decoded.isNull()) {
        *reason = QStringLiteral("the picture cannot be decoded: %1").arg(libjpegReason);
        return {};
    }
    QImage result =
        transformed(scaleAndCut(std::move(decoded), header, eighths, stored), header.transformation);
    if (result.isNull())
        *reason = QStringLiteral("not enough memory to scale the picture to %1").arg(sizeText(target));
    return result;
}

qint64 jpegCoverCost(const JpegHeader &header, qint64 fileSize, QSize target)
{
    const qint64 result = bytesOf(target, 4);
    const bool turned = header.transformation != QImageIOHandler::TransformationNone;
    const QSize stored = storedTarget(header, target);
    const QSize covering = coverScaledSize(header.size, stored);
    const int eighths = header.eighthsFor(covering);
    const QSize dct = header.sizeAt(eighths);
    const QSizeF extent = QSizeF(header.size) * (eighths / 8.0);
    const QSize scaled(qRound(dct.width() * covering.width() / extent.width()),
                       qRound(dct.height() * covering.height() / extent.height()));
    const qint64 decoding = fileSize + header.workingBytes + bytesOf(dct, 4);
    const qint64 scaling = bytesOf(dct, 4) + (scaled == dct ? 0 : bytesOf(scaled, 4));
    const qint64 cutting = bytesOf(scaled, 4) + (scaled == stored ? 0 : result);
    return std::max({decoding, scaling, cutting, turned ? 2 * result : 0});
}

} // namespace vantra
