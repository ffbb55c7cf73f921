#include "picture_decoder.h"

#include "cover_size.h"
#include "file_bytes.h"
#include "jpeg_cover.h"
#include "jpeg_decoder.h"
#include "picture_memory.h"

#include <QFile>
#include <QImageReader>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vantra {
namespace {

QImage fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return {};
}

bool isJpeg(const FileBytes &bytes)
{
    return bytes.size() >= 2 && bytes.data()[0] == 0xFF && bytes.data()[1] == 0xD8;
}

bool allOpaque(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

bool isVectorFormat(const QByteArray &format)
{
    return format == "svg" || format == "svgz";
}

// A drawing is rendered straight at the cover size, so it is sharp on any
// monitor and only the visible part is ever allocated; its own size says
// nothing about memory and needs no limit.
void renderAsCover(QImageReader &reader, QSize target)
{
    const QSize drawn = reader.size();
    const QSize scaled = drawn.isEmpty() ? target : coverScaledSize(drawn, target);
    reader.setScaledSize(scaled);
    reader.setScaledClipRect(QRect(
        QPoint((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2), target));
}

// The size, as the file stores it, that a JPEG is best read at for covering `target`; invalid
// when it is read whole.
QSize jpegScaledSize(QImageReader &reader, QSize stored, QSize target)
{
    if (stored.isEmpty())
        return {};
    const bool quarterTurn = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = quarterTurn ? stored.transposed() : stored;
    const QSize scaled = coverScaledSize(upright, target);
    if (scaled.width() >= upright.width())
        return {};
    return quarterTurn ? scaled.transposed() : scaled;
}

QString tooManyPixels(QSize stored, qint64 limit)
{
    if (qint64(stored.width()) * stored.height() <= limit)
        return {};
    return QStringLiteral("the picture claims %1 pixels, more than the %2 megapixels that are decoded")
        .arg(sizeText(stored))
        .arg(limit / 1'000'000);
}

} // namespace

// Cuts in one bilinear pass, without copying the source.
QImage coverCrop(QImage image, QSize target)
{
    const bool alpha = image.hasAlphaChannel();
    image.convertTo(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return {};

    const QSize source = image.size();
    const double scale =
        std::max(double(target.width()) / source.width(), double(target.height()) / source.height());
    const QSize visible(std::clamp(qRound(target.width() / scale), 1, source.width()),
                        std::clamp(qRound(target.height() / scale), 1, source.height()));
    QImage result;
    if (visible == source && source == target) {
        result = std::move(image);
    } else {
        const QPoint origin((source.width() - visible.width()) / 2, (source.height() - visible.height()) / 2);
        const QImage region(image.constScanLine(origin.y()) + origin.x() * 4, visible.width(),
                            visible.height(), image.bytesPerLine(), image.format());
        result = visible == target ? region.copy()
                                   : region.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (result.isNull())
        return {};
    if (alpha && allOpaque(result))
        result.convertTo(QImage::Format_RGB32);
    return result;
}

QImage decodeCover(const QString &path, QSize target, QString *error)
{
    if (target.isEmpty())
        return fail(error, QStringLiteral("the cover size %1 is empty").arg(sizeText(target)));
    if (qint64(target.width()) * target.height() > maxPicturePixels)
        return fail(error, QStringLiteral("the cover size %1 is too large").arg(sizeText(target)));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot open the file: %1").arg(file.errorString()));
    if (file.size() == 0)
        return fail(error, QStringLiteral("the file is empty"));

    std::optional<FileBytes> bytes(std::in_place, file);
    const bool jpeg = isJpeg(*bytes);
    if (jpeg) {
        if (const QString structureError = jpegStructureError(bytes->data(), bytes->size());
            !structureError.isEmpty())
            return fail(error, structureError);
        QString reason;
        const std::optional<JpegHeader> header = readJpegHeader(bytes->data(), bytes->size(), &reason);
        if (!header)
            return fail(error, QStringLiteral("the picture cannot be decoded: %1").arg(reason));
        if (const QString tooLarge = tooManyPixels(header->size, maxJpegPixels); !tooLarge.isEmpty())
            return fail(error, tooLarge);
        if (header->toRgb) {
            QImage cover = decodeJpegCover(bytes, *header, target, &reason);
            return cover.isNull() ? fail(error, reason) : cover;
        }
    }
    bytes.reset(); // CMYK JPEGs and the other formats go through Qt's readers

    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format.isEmpty())
        return fail(error, QStringLiteral("the file is not a picture in a known format"));

    if (isVectorFormat(format))
        renderAsCover(reader, target);

    // Size and scaled size are in the orientation the file stores; the
    // transformation is applied after decoding.
    const QSize stored = reader.size();
    if (stored.isValid() && !isVectorFormat(format)) {
        if (const QString tooLarge = tooManyPixels(stored, jpeg ? maxJpegPixels : maxPicturePixels);
            !tooLarge.isEmpty())
            return fail(error, tooLarge);
    }
    if (jpeg) {
        // libjpeg decodes straight to a fraction of the size (DCT scaling),
        // which is both the fastest path and the only buffer allocated.
        if (const QSize scaled = jpegScaledSize(reader, stored, target); scaled.isValid())
            reader.setScaledSize(scaled);
    }

    // A decoder writes into a picture of the right size and format when it is given one.
    QImage image;
    const QSize decoded = reader.scaledSize().isValid() ? reader.scaledSize() : stored;
    if (!isVectorFormat(format) && decoded.isValid())
        image = allocatePicture(decoded, reader.imageFormat());
    if (!reader.read(&image))
        return fail(error, QStringLiteral("the picture cannot be decoded: %1").arg(reader.errorString()));
    QImage result = coverCrop(std::move(image), target);
    if (result.isNull())
        return fail(error,
                    QStringLiteral("not enough memory to scale the picture to %1").arg(sizeText(target)));
    return result;
}

// What a decode allocates at most at once, from the header alone. A JPEG that libjpeg turns into
// RGB is decoded from the mapped file at the eighths at or above the cover size (with all its
// coefficients held when it is progressive), then scaled whole, then cut, and the cut is turned
// upright.
// Qt's readers: a JPEG read at a reduced size is decoded at the DCT scale at or above it, then
// scaled, and that is freed before the cut; a picture of fewer than 32 bits a pixel is converted
// to a copy, and one turned upright is copied too; the WebP reader holds the whole file. The
// cover-size result comes on top, unless the picture was decoded at that size already.
qint64 decodeCost(const QString &path, QSize target)
{
    const qint64 result = bytesOf(target, 4);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    {
        const FileBytes bytes(file);
        if (isJpeg(bytes)) {
            const std::optional<JpegHeader> header = readJpegHeader(bytes.data(), bytes.size(), nullptr);
            if (!header)
                return result;
            if (header->toRgb)
                return jpegCoverCost(*header, bytes.size(), target);
        }
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format.isEmpty())
        return result;
    if (isVectorFormat(format))
        return 2 * result; // drawn at the cover size, then cut
    const QSize stored = reader.size();
    if (!stored.isValid())
        return result;
    const bool turned = reader.transformation() != QImageIOHandler::TransformationNone;
    const auto afterDecoding = [&](QSize decoded) {
        return turned ? bytesOf(decoded, 4) + result : decoded == target ? 0 : result;
    };
    if (format == "jpeg") {
        const QSize scaled = jpegScaledSize(reader, stored, target);
        if (!scaled.isValid())
            return bytesOf(stored, 4) + afterDecoding(stored);
        // Qt asks libjpeg for the eighths at or above the size wanted, then scales the rest of the way.
        const double factor =
            std::min(double(stored.width()) / scaled.width(), double(stored.height()) / scaled.height());
        const int eighths = std::clamp(int(std::ceil(8 / factor)), 1, 8);
        const QSize dct((stored.width() * eighths + 7) / 8, (stored.height() * eighths + 7) / 8);
        const qint64 decoding = (dct == scaled ? 0 : bytesOf(dct, 4)) + bytesOf(scaled, 4);
        return std::max(decoding, bytesOf(scaled, 4) + afterDecoding(scaled));
    }
    const int depth = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
    const qint64 decoded = bytesOf(stored, std::max(1, depth / 8));
    const qint64 wholeFile = format == "webp" ? file.size() : 0;
    return decoded + (depth == 32 ? 0 : bytesOf(stored, 4)) + wholeFile + afterDecoding(stored);
}

} // namespace vantra
