#include "picture_decoder.h"

#include "jpeg_decoder.h"
#include "picture_memory.h"

#include <QFile>
#include <QImageReader>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace vantra {
namespace {

QImage fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return {};
}

QString sizeText(QSize size)
{
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

bool isStandaloneJpegMarker(uchar marker)
{
    return (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01;
}

// libjpeg fills the missing part of a file that ends early with grey and only
// warns, so a cut-off file would be shown half grey. This walks the segments
// up to the end-of-image marker and says what is wrong, or returns nothing
// when the marker is there.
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

// The bytes of a file, mapped where the system allows it, read otherwise.
class FileBytes
{
public:
    explicit FileBytes(QFile &file) : m_file(file)
    {
        m_size = file.size();
        m_mapped = file.map(0, m_size);
        if (!m_mapped) {
            m_copy = file.readAll();
            file.seek(0);
            m_size = m_copy.size();
        }
    }
    ~FileBytes()
    {
        if (m_mapped)
            m_file.unmap(m_mapped);
    }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    const uchar *data() const
    {
        return m_mapped ? m_mapped : reinterpret_cast<const uchar *>(m_copy.constData());
    }
    qint64 size() const { return m_size; }

private:
    QFile &m_file;
    uchar *m_mapped = nullptr;
    QByteArray m_copy;
    qint64 m_size = 0;
};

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

// The size a picture of `source` size takes when scaled uniformly to the
// smallest size that covers `target`.
QSize coverScaledSize(QSize source, QSize target)
{
    return source.scaled(target, Qt::KeepAspectRatioByExpanding);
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

qint64 bytesOf(QSize size, int bytesPerPixel)
{
    return size.isValid() ? qint64(size.width()) * size.height() * bytesPerPixel : 0;
}

QString tooManyPixels(QSize stored, qint64 limit)
{
    if (qint64(stored.width()) * stored.height() <= limit)
        return {};
    return QStringLiteral("the picture claims %1 pixels, more than the %2 megapixels that are decoded")
        .arg(sizeText(stored))
        .arg(limit / 1'000'000);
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

// Decoded at the smallest eighths that still cover the target, so that libjpeg computes only
// that picture, then scaled smoothly in one pass and cut, then turned upright.
QImage decodeJpegCover(std::optional<FileBytes> &bytes, const JpegHeader &header, QSize target,
                       QString *error)
{
    const QSize stored = storedTarget(header, target);
    const int eighths = header.eighthsFor(coverScaledSize(header.size, stored));
    if (const QSize decoded = header.sizeAt(eighths);
        qint64(decoded.width()) * decoded.height() > maxPicturePixels) {
        return fail(error,
                    QStringLiteral("the picture of %1 pixels would be decoded at %2 for the cover size "
                                   "%3, more than the %4 megapixels that are decoded")
                        .arg(sizeText(header.size), sizeText(decoded), sizeText(target))
                        .arg(maxPicturePixels / 1'000'000));
    }
    QString reason;
    QImage decoded = decodeJpeg(bytes->data(), bytes->size(), eighths, &reason);
    bytes.reset();
    if (decoded.isNull())
        return fail(error, QStringLiteral("the picture cannot be decoded: %1").arg(reason));
    QImage result =
        transformed(scaleAndCut(std::move(decoded), header, eighths, stored), header.transformation);
    if (result.isNull())
        return fail(error,
                    QStringLiteral("not enough memory to scale the picture to %1").arg(sizeText(target)));
    return result;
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
        if (header->toRgb)
            return decodeJpegCover(bytes, *header, target, error);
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
            if (header->toRgb) {
                const bool turned = header->transformation != QImageIOHandler::TransformationNone;
                const QSize stored = storedTarget(*header, target);
                const QSize covering = coverScaledSize(header->size, stored);
                const int eighths = header->eighthsFor(covering);
                const QSize dct = header->sizeAt(eighths);
                const QSizeF extent = QSizeF(header->size) * (eighths / 8.0);
                const QSize scaled(qRound(dct.width() * covering.width() / extent.width()),
                                   qRound(dct.height() * covering.height() / extent.height()));
                const qint64 decoding = bytes.size() + header->workingBytes + bytesOf(dct, 4);
                const qint64 scaling = bytesOf(dct, 4) + (scaled == dct ? 0 : bytesOf(scaled, 4));
                const qint64 cutting = bytesOf(scaled, 4) + (scaled == stored ? 0 : result);
                return std::max({decoding, scaling, cutting, turned ? 2 * result : 0});
            }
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
