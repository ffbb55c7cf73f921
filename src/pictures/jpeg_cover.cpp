#include "jpeg_cover.h"

#include "cover_size.h"
#include "picture_decoder.h"
#include "picture_memory.h"

#include <QPoint>
#include <QRect>
#include <QSizeF>

#include <algorithm>
#include <cstring>
#include <numeric>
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

// Along one axis: the pixels [decodedStart, decodedEnd) of the picture decoded at eighths, and
// the pixels [scaledStart, scaledEnd) that they become in that picture scaled as a whole.
struct Span
{
    int decodedStart;
    int decodedEnd;
    int scaledStart;
    int scaledEnd;
};

// The span the cut [cutStart, cutStart + cutLength) of the whole picture scaled from `decoded` to
// `scaled` pixels needs. The span starts and ends where a pixel edge of the decoded picture falls
// on one of the scaled picture, so that scaling only the span puts every pixel where scaling the
// whole puts it: the smooth scale averages the pixels a scaled pixel covers, no more. Enlarging
// blends a pixel with its neighbours, so the whole axis is kept.
Span spanFor(int decoded, int scaled, int cutStart, int cutLength)
{
    if (scaled > decoded)
        return {0, decoded, 0, scaled};
    const int common = std::gcd(decoded, scaled);
    const int scaledStep = scaled / common;
    const int decodedStep = decoded / common;
    const int first = cutStart / scaledStep;
    const int last = (cutStart + cutLength + scaledStep - 1) / scaledStep;
    return {first * decodedStep, last * decodedStep, first * scaledStep, last * scaledStep};
}

// How a JPEG becomes its cover: the part of the picture decoded at `eighths` that the cut needs,
// scaled smoothly to `scaled`, of which `stored` is cut at `cut`. Scaled as the whole would be,
// as a full decode scaled down, then the centre cut out.
struct CoverPlan
{
    int eighths;
    QRect decoded;
    QSize scaled;
    QPoint cut;
    QSize stored;
};

// The last column and row of a picture decoded at eighths may stand for part of a pixel, which
// is scaled with the rest so that the scale stays exact. The cut is centred to the pixel before,
// or after along an axis that is reversed when turned upright, so that it lands where it would
// in the picture turned first.
CoverPlan planCover(const JpegHeader &header, QSize target)
{
    const QSize stored = storedTarget(header, target);
    const QSize covering = coverScaledSize(header.size, stored);
    const int eighths = header.eighthsFor(covering);
    const QSize decoded = header.sizeAt(eighths);
    const QSizeF extent = QSizeF(header.size) * (eighths / 8.0);
    const QSize scaled(qRound(decoded.width() * covering.width() / extent.width()),
                       qRound(decoded.height() * covering.height() / extent.height()));
    const auto [reversedAcross, reversedDown] = reversedAxes(header.transformation);
    const auto offset = [](int spare, bool reversed) { return reversed ? spare - spare / 2 : spare / 2; };
    const QPoint origin(offset(covering.width() - stored.width(), reversedAcross),
                        offset(covering.height() - stored.height(), reversedDown));
    const Span across = spanFor(decoded.width(), scaled.width(), origin.x(), stored.width());
    const Span down = spanFor(decoded.height(), scaled.height(), origin.y(), stored.height());
    return {eighths,
            QRect(QPoint(across.decodedStart, down.decodedStart),
                  QPoint(across.decodedEnd - 1, down.decodedEnd - 1)),
            QSize(across.scaledEnd - across.scaledStart, down.scaledEnd - down.scaledStart),
            QPoint(origin.x() - across.scaledStart, origin.y() - down.scaledStart), stored};
}

// The part decoded, scaled smoothly and cut as the plan says.
QImage scaleAndCut(JpegPart part, const CoverPlan &plan)
{
    const QPoint inPart = plan.decoded.topLeft() - part.origin;
    if (inPart == QPoint() && part.image.size() == plan.stored && plan.scaled == plan.stored)
        return std::move(part.image); // decoded at the cover size
    const QImage kept(part.image.constScanLine(inPart.y()) + inPart.x() * 4, plan.decoded.width(),
                      plan.decoded.height(), part.image.bytesPerLine(), part.image.format());
    QImage scaled = kept;
    if (kept.size() != plan.scaled) {
        scaled = kept.scaled(plan.scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        part.image = QImage(); // before the cut
        if (scaled.isNull() || scaled.size() == plan.stored)
            return scaled;
    }
    // Into memory of its own, which faults in fast as the decode's does.
    QImage cut = allocatePicture(plan.stored, scaled.format());
    if (cut.isNull())
        return {};
    for (int y = 0; y < plan.stored.height(); ++y)
        std::memcpy(cut.scanLine(y), scaled.constScanLine(plan.cut.y() + y) + plan.cut.x() * 4,
                    size_t(plan.stored.width()) * 4);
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
    const CoverPlan plan = planCover(header, target);
    if (const QSize decoded = header.sizeAt(plan.eighths);
        qint64(decoded.width()) * decoded.height() > maxPicturePixels) {
        *reason = QStringLiteral("the picture of %1 pixels would be decoded at %2 for the cover size "
                                 "%3, more than the %4 megapixels that are decoded")
                      .arg(sizeText(header.size), sizeText(decoded), sizeText(target))
                      .arg(maxPicturePixels / 1'000'000);
        return {};
    }
    QString libjpegReason;
    JpegPart part =
        decodeJpegPart(bytes->data(), bytes->size(), header, plan.eighths, plan.decoded, &libjpegReason);
    bytes.reset();
    if (part.image.isNull()) {
        *reason = QStringLiteral("the picture cannot be decoded: %1").arg(libjpegReason);
        return {};
    }
    QImage result = transformed(scaleAndCut(std::move(part), plan), header.transformation);
    if (result.isNull())
        *reason = QStringLiteral("not enough memory to scale the picture to %1").arg(sizeText(target));
    return result;
}

qint64 jpegCoverCost(const JpegHeader &header, qint64 fileSize, QSize target)
{
    const qint64 result = bytesOf(target, 4);
    const bool turned = header.transformation != QImageIOHandler::TransformationNone;
    const CoverPlan plan = planCover(header, target);
    const QSize part = jpegPartDecoded(header, plan.eighths, plan.decoded).size();
    const qint64 decoding = fileSize + header.workingBytes + bytesOf(part, 4);
    const qint64 scaling =
        bytesOf(part, 4) + (plan.scaled == plan.decoded.size() ? 0 : bytesOf(plan.scaled, 4));
    const qint64 cutting = bytesOf(plan.scaled, 4) + (plan.scaled == plan.stored ? 0 : result);
    return std::max({decoding, scaling, cutting, turned ? 2 * result : 0});
}

} // namespace vantra
