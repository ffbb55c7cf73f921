#include "jpeg_cover.h"

#include "cover_size.h"
#include "picture_decoder.h"
#include "picture_memory.h"

#include <QPoint>
#include <QRect>
#include <QSizeF>

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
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
// the pixels [scaledStart, scaledEnd) that they become in that picture scaled as a whole. Every
// `decodedStep` pixels of them become `scaledStep` pixels; 0 when the axis is not cut in steps.
struct Span
{
    int decodedStart;
    int decodedEnd;
    int scaledStart;
    int scaledEnd;
    int decodedStep;
    int scaledStep;
};

// The span the cut [cutStart, cutStart + cutLength) of the whole picture scaled from `decoded` to
// `scaled` pixels needs. The span starts and ends where a pixel edge of the decoded picture falls
// on one of the scaled picture, so that scaling only the span puts every pixel where scaling the
// whole puts it: the smooth scale averages the pixels a scaled pixel covers, no more. Qt's scale
// steps through the source in 16.16 fixed point, which lands exactly on those edges only when the
// scaled step is a power of two; otherwise the whole axis is kept, as it is when enlarging, which
// blends a pixel with its neighbours.
Span spanFor(int decoded, int scaled, int cutStart, int cutLength)
{
    const int common = std::gcd(decoded, scaled);
    const int scaledStep = scaled / common;
    const int decodedStep = decoded / common;
    if (scaled > decoded || !std::has_single_bit(unsigned(scaledStep)))
        return {0, decoded, 0, scaled, 0, 0};
    const int first = cutStart / scaledStep;
    const int last = (cutStart + cutLength + scaledStep - 1) / scaledStep;
    return {first * decodedStep, last * decodedStep, first * scaledStep,
            last * scaledStep,   decodedStep,        scaledStep};
}

// Rows are decoded and scaled a strip at a time, in memory that stays with the C library's heap
// from one decode to the next, rather than fresh memory for the whole picture at eighths and for
// it scaled: the fresh memory costs more than the scale on some machines.
constexpr qint64 stripBytes = 1024 * 1024;
constexpr qint64 scalingThreadBytes = 512 * 1024;

// How a JPEG becomes its cover: the part of the picture decoded at `eighths` that the cut needs,
// scaled smoothly to `scaled`, of which `stored` is cut at `cut`. Scaled as the whole would be,
// as a full decode scaled down, then the centre cut out. The part is decoded `stripRows` rows at
// a time, which become `stripScaledRows`; a strip is all of it when the rows cannot be cut in
// steps small enough.
struct CoverPlan
{
    int eighths;
    QRect decoded;
    QSize scaled;
    QPoint cut;
    QSize stored;
    QRect part; // decoded as libjpeg decodes it: the columns of `decoded` and a little more
    int stripRows;
    int stripScaledRows;

    // Straight into the cover, when the part at eighths is the cover.
    bool decodedAsCover() const { return part.size() == stored && scaled == stored; }
    bool inStrips() const { return stripRows < part.height() && !decodedAsCover(); }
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
    CoverPlan plan{eighths,
                   QRect(QPoint(across.decodedStart, down.decodedStart),
                         QPoint(across.decodedEnd - 1, down.decodedEnd - 1)),
                   QSize(across.scaledEnd - across.scaledStart, down.scaledEnd - down.scaledStart),
                   QPoint(origin.x() - across.scaledStart, origin.y() - down.scaledStart),
                   stored,
                   {},
                   0,
                   0};
    plan.part = jpegPartDecoded(header, eighths, plan.decoded);
    plan.stripRows = plan.part.height();
    plan.stripScaledRows = plan.scaled.height();
    if (down.decodedStep > 0) {
        const qint64 stepBytes = bytesOf(QSize(plan.part.width(), down.decodedStep), 4);
        if (const qint64 steps = stripBytes / stepBytes;
            steps > 0 && steps * down.decodedStep < plan.part.height()) {
            plan.stripRows = int(steps) * down.decodedStep;
            plan.stripScaledRows = int(steps) * down.scaledStep;
        }
    }
    return plan;
}

// Copies what the cover takes of rows [scaledDone, scaledDone + scaled.height()) of the part
// scaled: its rows [cut.y, cut.y + stored.height), columns from cut.x.
void copyCut(const QImage &scaled, int scaledDone, const CoverPlan &plan, uchar *cover,
             qsizetype coverBytesPerLine)
{
    const int from = std::max(scaledDone, plan.cut.y());
    const int to = std::min(scaledDone + scaled.height(), plan.cut.y() + plan.stored.height());
    for (int y = from; y < to; ++y)
        std::memcpy(cover + qsizetype(y - plan.cut.y()) * coverBytesPerLine,
                    scaled.constScanLine(y - scaledDone) + plan.cut.x() * 4, size_t(plan.stored.width()) * 4);
}

// The kept columns of decoded rows, without a copy.
QImage keptColumns(const QImage &decoded, int rows, const CoverPlan &plan)
{
    const int keptLeft = plan.decoded.left() - plan.part.left();
    return QImage(decoded.constScanLine(0) + keptLeft * 4, plan.decoded.width(), rows, decoded.bytesPerLine(),
                  QImage::Format_RGB32);
}

QImage scaledSmoothly(const QImage &kept, int scaledRows, const CoverPlan &plan)
{
    const QSize size(plan.scaled.width(), scaledRows);
    return kept.size() == size ? kept : kept.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

const QString notDecoded = QStringLiteral("the picture cannot be decoded: %1");

QImage failure(QString *reason, const QString &why)
{
    *reason = why;
    return {};
}

QString noMemoryFor(const CoverPlan &plan)
{
    return QStringLiteral("not enough memory to scale the picture to %1").arg(sizeText(plan.stored));
}

// The part decoded at once, into memory of its own, then scaled, then cut.
QImage decodeWhole(JpegPartReader &reader, std::optional<FileBytes> &bytes, const CoverPlan &plan,
                   QString *reason)
{
    if (plan.decodedAsCover()) {
        QImage cover = allocatePicture(plan.stored, QImage::Format_RGB32);
        if (cover.isNull())
            return failure(reason, noMemoryFor(plan));
        if (!reader.read(cover.bits(), cover.bytesPerLine(), plan.part.height()))
            return failure(reason, notDecoded.arg(reader.error()));
        return cover;
    }
    QImage decoded = allocatePicture(plan.part.size(), QImage::Format_RGB32);
    if (decoded.isNull())
        return failure(reason, noMemoryFor(plan));
    if (!reader.read(decoded.bits(), decoded.bytesPerLine(), plan.part.height()))
        return failure(reason, notDecoded.arg(reader.error()));
    bytes.reset();
    const QImage kept = keptColumns(decoded, plan.part.height(), plan);
    const QImage scaled = scaledSmoothly(kept, plan.scaled.height(), plan);
    if (scaled.constBits() != kept.constBits())
        decoded = QImage(); // before the cover; unscaled, the cut is copied from it
    QImage cover = scaled.isNull() ? QImage() : allocatePicture(plan.stored, QImage::Format_RGB32);
    if (cover.isNull())
        return failure(reason, noMemoryFor(plan));
    copyCut(scaled, 0, plan, cover.bits(), cover.bytesPerLine());
    return cover;
}

// A strip at a time, in heap memory that the C library keeps from one decode to the next. Each
// strip is scaled and copied into the cover on a thread of its own while the next is decoded.
QImage decodeInStrips(JpegPartReader &reader, std::optional<FileBytes> &bytes, const CoverPlan &plan,
                      QString *reason)
{
    QImage cover = allocatePicture(plan.stored, QImage::Format_RGB32);
    QImage strips[2] = {QImage(plan.part.width(), plan.stripRows, QImage::Format_RGB32),
                        QImage(plan.part.width(), plan.stripRows, QImage::Format_RGB32)};
    if (cover.isNull() || strips[0].isNull() || strips[1].isNull())
        return failure(reason, noMemoryFor(plan));
    uchar *const coverBits = cover.bits();
    const qsizetype coverBytesPerLine = cover.bytesPerLine();
    const auto scaleInto = [&plan, coverBits, coverBytesPerLine](const QImage &kept, int scaledDone,
                                                                 int scaledRows) {
        const QImage scaled = scaledSmoothly(kept, scaledRows, plan);
        if (scaled.isNull())
            return false;
        copyCut(scaled, scaledDone, plan, coverBits, coverBytesPerLine);
        return true;
    };
    std::future<bool> scaling; // of the strip before; destroyed first, which waits for it
    for (int done = 0, scaledDone = 0, index = 0; done < plan.part.height(); ++index) {
        // The strip decoded into was scaled before the one that is scaling now.
        QImage &strip = strips[index % 2];
        const int rows = std::min(plan.stripRows, plan.part.height() - done);
        // A strip's rows are whole steps, which the plan's strip is a number of.
        const int scaledRows = int(qint64(rows) * plan.stripScaledRows / plan.stripRows);
        if (!reader.read(strip.bits(), strip.bytesPerLine(), rows))
            return failure(reason, notDecoded.arg(reader.error()));
        if (scaling.valid() && !scaling.get())
            return failure(reason, noMemoryFor(plan));
        // Run here when no thread can be started.
        scaling = std::async(std::launch::async | std::launch::deferred, scaleInto,
                             keptColumns(strip, rows, plan), scaledDone, scaledRows);
        done += rows;
        scaledDone += scaledRows;
    }
    bytes.reset();
    if (!scaling.get())
        return failure(reason, noMemoryFor(plan));
    return cover;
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
    CoverPlan plan = planCover(header, target);
    if (const QSize decoded = header.sizeAt(plan.eighths);
        qint64(decoded.width()) * decoded.height() > maxPicturePixels) {
        *reason = QStringLiteral("the picture of %1 pixels would be decoded at %2 for the cover size "
                                 "%3, more than the %4 megapixels that are decoded")
                      .arg(sizeText(header.size), sizeText(decoded), sizeText(target))
                      .arg(maxPicturePixels / 1'000'000);
        return {};
    }
    JpegPartReader reader(bytes->data(), bytes->size(), header, plan.eighths, plan.decoded);
    if (!reader.isValid()) {
        *reason = notDecoded.arg(reader.error());
        return {};
    }
    plan.part = reader.decoded(); // should libjpeg start the rows further left than foreseen
    QImage cover = plan.inStrips() ? decodeInStrips(reader, bytes, plan, reason)
                                   : decodeWhole(reader, bytes, plan, reason);
    bytes.reset();
    if (cover.isNull())
        return {};
    QImage result = transformed(std::move(cover), header.transformation);
    if (result.isNull())
        *reason = QStringLiteral("not enough memory to turn the picture upright");
    return result;
}

qint64 jpegCoverCost(const JpegHeader &header, qint64 fileSize, QSize target)
{
    const qint64 result = bytesOf(target, 4);
    const qint64 turning = header.transformation != QImageIOHandler::TransformationNone ? 2 * result : 0;
    const CoverPlan plan = planCover(header, target);
    const qint64 reading = fileSize + header.workingBytes;
    if (plan.decodedAsCover())
        return std::max(reading + result, turning);
    const qint64 strip = bytesOf(QSize(plan.part.width(), plan.stripRows), 4);
    const bool scaling = plan.scaled != plan.decoded.size();
    const qint64 scaledStrip = scaling ? bytesOf(QSize(plan.scaled.width(), plan.stripScaledRows), 4) : 0;
    // Two strips, one decoding while the other is scaled on a thread whose heap may not be the last
    // one's, so each of the two heaps may come to hold a strip scaled; and the threads' stacks.
    if (plan.inStrips())
        return std::max(reading + 2 * (strip + scaledStrip) + scalingThreadBytes + result, turning);
    // Decoded whole, then scaled, then cut.
    return std::max(
        {reading + strip, strip + scaledStrip, (scaling ? scaledStrip : strip) + result, turning});
}

} // namespace vantra
