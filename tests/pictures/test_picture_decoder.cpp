#include "pictures/picture_decoder.h"

#include "support/files.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <cmath>
#include <cstdio> // before jpeglib.h

#include <jpeglib.h>

using namespace vantra;

namespace {

const QColor cutColour(Qt::white);
const QColor topLeftColour(255, 0, 0);
const QColor topRightColour(0, 255, 0);
const QColor bottomLeftColour(0, 0, 255);
const QColor bottomRightColour(255, 255, 0);
const QColor centreColour(0, 255, 255);

// The centred part of `source` that a cover of `target` keeps.
QRect visiblePart(QSize source, QSize target)
{
    QSize visible = source;
    if (qint64(source.width()) * target.height() > qint64(target.width()) * source.height())
        visible.setWidth(int(qint64(source.height()) * target.width() / target.height()));
    else
        visible.setHeight(int(qint64(source.width()) * target.height() / target.width()));
    return QRect(QPoint((source.width() - visible.width()) / 2, (source.height() - visible.height()) / 2),
                 visible);
}

// An upright picture whose part kept by the cover has four coloured quarters
// and a centre square; everything the cover must cut off is white.
QImage coverPicture(QSize size, QSize target)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(cutColour);
    const QRect visible = visiblePart(size, target);
    QPainter painter(&image);
    const QPoint middle = visible.center();
    painter.fillRect(QRect(visible.topLeft(), QPoint(middle.x(), middle.y())), topLeftColour);
    painter.fillRect(QRect(QPoint(middle.x() + 1, visible.top()), QPoint(visible.right(), middle.y())),
                     topRightColour);
    painter.fillRect(QRect(QPoint(visible.left(), middle.y() + 1), QPoint(middle.x(), visible.bottom())),
                     bottomLeftColour);
    painter.fillRect(QRect(QPoint(middle.x() + 1, middle.y() + 1), visible.bottomRight()), bottomRightColour);
    QRect centre(0, 0, visible.width() / 5, visible.height() / 5);
    centre.moveCenter(middle);
    painter.fillRect(centre, centreColour);
    return image;
}

// The same picture as a drawing of `size` units.
QByteArray coverDrawing(QSize size, QSize target)
{
    const QRect visible = visiblePart(size, target);
    const double midX = visible.x() + visible.width() / 2.0;
    const double midY = visible.y() + visible.height() / 2.0;
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                 "viewBox=\"0 0 %1 %2\" shape-rendering=\"crispEdges\">\n")
                      .arg(size.width())
                      .arg(size.height());
    const auto rect = [&svg](double x, double y, double w, double h, QColor colour) {
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>\n")
                   .arg(x)
                   .arg(y)
                   .arg(w)
                   .arg(h)
                   .arg(colour.name());
    };
    rect(0, 0, size.width(), size.height(), cutColour);
    rect(visible.x(), visible.y(), midX - visible.x(), midY - visible.y(), topLeftColour);
    rect(midX, visible.y(), visible.x() + visible.width() - midX, midY - visible.y(), topRightColour);
    rect(visible.x(), midY, midX - visible.x(), visible.y() + visible.height() - midY, bottomLeftColour);
    rect(midX, midY, visible.x() + visible.width() - midX, visible.y() + visible.height() - midY,
         bottomRightColour);
    rect(midX - visible.width() / 10.0, midY - visible.height() / 10.0, visible.width() / 5.0,
         visible.height() / 5.0, centreColour);
    return (svg + QStringLiteral("</svg>\n")).toUtf8();
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, 90))
        qFatal("cannot encode a test picture as %s", format);
    return bytes;
}

void append16(QByteArray &bytes, int value)
{
    bytes += char((value >> 8) & 0xFF);
    bytes += char(value & 0xFF);
}

void append32(QByteArray &bytes, quint32 value)
{
    append16(bytes, int(value >> 16));
    append16(bytes, int(value & 0xFFFF));
}

// Inserts an APP1 segment with an EXIF orientation tag after the JFIF header.
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray tiff("MM\0*", 4); // big-endian TIFF header
    append32(tiff, 8);           // offset of the first directory
    append16(tiff, 1);           // one entry:
    append16(tiff, 0x0112);      // Orientation
    append16(tiff, 3);           // SHORT
    append32(tiff, 1);           // one value
    append16(tiff, orientation);
    append16(tiff, 0);
    append32(tiff, 0); // no further directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    append16(segment, int(payload.size()) + 2);
    segment += payload;

    qsizetype insertAt = 2;
    if (uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0)
        insertAt = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return jpeg.left(insertAt) + segment + jpeg.mid(insertAt);
}

// How the file has to store an upright picture for the EXIF orientation to turn it upright again.
QImage storedForOrientation(const QImage &upright, int orientation)
{
    switch (orientation) {
    case 3:
        return upright.transformed(QTransform().rotate(180));
    case 6: // shown turned a quarter clockwise
        return upright.transformed(QTransform().rotate(-90));
    case 8: // shown turned a quarter counter-clockwise
        return upright.transformed(QTransform().rotate(90));
    default:
        return upright;
    }
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

void appendPngChunk(QByteArray &png, const QByteArray &type, const QByteArray &data)
{
    append32(png, quint32(data.size()));
    png += type + data;
    append32(png, crc32(type + data));
}

// A well-formed PNG header that claims a huge picture, followed by a little data.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    append32(header, width);
    append32(header, height);
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    appendPngChunk(png, "IEND", {});
    return png;
}

// A real JPEG whose frame header is changed to claim another size.
QByteArray jpegClaiming(int width, int height)
{
    QByteArray jpeg = encoded(coverPicture(QSize(64, 64), QSize(64, 64)), "jpeg");
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        qFatal("the test JPEG has no baseline frame header");
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xFF);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xFF);
    return jpeg;
}

// A picture that compresses like a photograph: a sky gradient, soft light blobs, fine waves and
// sensor-like noise, and a few hard edges.
QImage photoLike(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator noise(11);
    const double w = size.width();
    const double h = size.height();
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double u = x / w;
            const double v = y / h;
            const double blob = 60 * std::exp(-((u - 0.3) * (u - 0.3) + (v - 0.4) * (v - 0.4)) * 18);
            const double waves = 18 * std::sin(u * 90 + v * 40) * std::sin(v * 70);
            const double grain = int(noise.bounded(9)) - 4;
            const auto channel = [](double value) { return std::clamp(int(value), 0, 255); };
            line[x] =
                qRgb(channel(70 + 120 * u + blob + waves + grain), channel(110 + 80 * v + blob * 0.7 + grain),
                     channel(200 - 90 * v + waves * 0.5 + grain));
        }
    }
    QPainter painter(&image);
    painter.fillRect(QRectF(w * 0.55, h * 0.5, w * 0.2, h * 0.3), QColor(40, 30, 20));
    painter.fillRect(QRectF(w * 0.1, h * 0.7, w * 0.3, h * 0.05), QColor(240, 240, 220));
    return image;
}

// Peak signal-to-noise ratio of two RGB32 pictures of one size, in decibels, over all channels.
double psnr(const QImage &a, const QImage &b)
{
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int dr = qRed(lineA[x]) - qRed(lineB[x]);
            const int dg = qGreen(lineA[x]) - qGreen(lineB[x]);
            const int db = qBlue(lineA[x]) - qBlue(lineB[x]);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    const double mean = squares / (3.0 * a.width() * a.height());
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

QByteArray progressiveJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(true);
    if (!writer.write(image))
        qFatal("cannot encode a progressive JPEG");
    return bytes;
}

// A CMYK JPEG as Adobe's programs write it: inverted inks (255 is none), with an Adobe segment.
QByteArray cmykJpeg(const QImage &image)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    QByteArray row(image.width() * 4, Qt::Uninitialized);
    while (info.next_scanline < info.image_height) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(int(info.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            const int k = 255 - std::max({r, g, b});
            const auto ink = [k](int c) { return k == 255 ? 0 : (255 - c - k) * 255 / (255 - k); };
            row[x * 4] = char(255 - ink(r));
            row[x * 4 + 1] = char(255 - ink(g));
            row[x * 4 + 2] = char(255 - ink(b));
            row[x * 4 + 3] = char(255 - k);
        }
        auto *pointer = reinterpret_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(outSize));
    free(out);
    return bytes;
}

bool near(QColor actual, QColor expected, int tolerance = 48)
{
    return qAbs(actual.red() - expected.red()) <= tolerance &&
           qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance;
}

QString describe(QColor colour)
{
    return colour.name();
}

} // namespace

class TestPictureDecoder final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void coversTarget_data();
    void coversTarget();
    void rendersDrawingsSharpAtCoverSize_data();
    void rendersDrawingsSharpAtCoverSize();
    void decodesEveryKindOfJpeg_data();
    void decodesEveryKindOfJpeg();
    void matchesAFullDecodeScaledDown_data();
    void matchesAFullDecodeScaledDown();
    void keepsTransparency();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void refusesMissingFileAndEmptyTarget();
    void refusesAJpegTooLargeEvenAtItsEighths();

private:
    QString write(const QString &name, const QByteArray &bytes);

    QTemporaryDir m_dir;
};

void TestPictureDecoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QImageReader::setAllocationLimit(256); // as the program sets it
}

QString TestPictureDecoder::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    if (!test::writeFile(path, bytes))
        qFatal("cannot write a test file");
    return path;
}

void TestPictureDecoder::coversTarget_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("source"); // upright
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("orientation"); // EXIF, 0 for none

    struct Shape
    {
        const char *name;
        QSize source;
        QSize target;
    };
    const Shape shapes[] = {
        {"landscape into narrower landscape", {1200, 600}, {320, 240}},
        {"landscape into portrait", {1200, 600}, {180, 320}},
        {"portrait into landscape", {600, 1200}, {320, 180}},
        {"portrait into wider portrait", {600, 1200}, {240, 320}},
        {"same aspect ratio", {1280, 720}, {320, 180}},
        {"smaller than the target", {160, 90}, {320, 240}},
    };
    for (const char *format : {"jpeg", "png", "webp", "svg"}) {
        for (const Shape &shape : shapes) {
            QTest::addRow("%s %s", format, shape.name)
                << QByteArray(format) << shape.source << shape.target << 0;
        }
    }
    // Pictures of megabytes are decoded into memory of their own.
    for (const char *format : {"jpeg", "png"})
        QTest::addRow("%s 4K into full HD", format)
            << QByteArray(format) << QSize(3840, 2160) << QSize(1920, 1080) << 0;
    QTest::addRow("jpeg turned half, landscape")
        << QByteArray("jpeg") << QSize(1200, 600) << QSize(320, 240) << 3;
    QTest::addRow("jpeg turned clockwise, portrait into portrait")
        << QByteArray("jpeg") << QSize(600, 1200) << QSize(240, 320) << 6;
    QTest::addRow("jpeg turned clockwise, portrait into landscape")
        << QByteArray("jpeg") << QSize(600, 1200) << QSize(320, 180) << 6;
    QTest::addRow("jpeg turned counter-clockwise, landscape into portrait")
        << QByteArray("jpeg") << QSize(1200, 600) << QSize(180, 320) << 8;
}

void TestPictureDecoder::coversTarget()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(int, orientation);

    QByteArray bytes =
        format == "svg"
            ? coverDrawing(source, target)
            : encoded(storedForOrientation(coverPicture(source, target), orientation), format.constData());
    if (orientation != 0)
        bytes = withExifOrientation(bytes, orientation);
    // No suffix: cached files are recognised by their content.
    const QString path = write(QStringLiteral("picture"), bytes);

    QString error;
    const QImage image = decodeCover(path, target, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), target);
    QCOMPARE(image.format(), QImage::Format_RGB32);

    const int w = target.width();
    const int h = target.height();
    QStringList wrong;
    const auto check = [&](int x, int y, QColor expected) {
        const QColor actual = image.pixelColor(x, y);
        if (!near(actual, expected)) {
            wrong << QStringLiteral("pixel %1,%2 is %3, expected %4")
                         .arg(x)
                         .arg(y)
                         .arg(describe(actual), describe(expected));
        }
    };
    check(w / 2, h / 2, centreColour);
    check(w / 4, h / 4, topLeftColour);
    check(3 * w / 4, h / 4, topRightColour);
    check(w / 4, 3 * h / 4, bottomLeftColour);
    check(3 * w / 4, 3 * h / 4, bottomRightColour);

    // Along every edge the kept quarters reach the border: anything cut off
    // (white) that shows there means the crop is misplaced or missing.
    const int inset = 6;
    const int gap = 8; // where two quarters meet the colours blend
    for (int x = inset; x < w - inset; x += 5) {
        if (qAbs(x - w / 2) < gap)
            continue;
        check(x, inset, x < w / 2 ? topLeftColour : topRightColour);
        check(x, h - 1 - inset, x < w / 2 ? bottomLeftColour : bottomRightColour);
    }
    for (int y = inset; y < h - inset; y += 5) {
        if (qAbs(y - h / 2) < gap)
            continue;
        check(inset, y, y < h / 2 ? topLeftColour : bottomLeftColour);
        check(w - 1 - inset, y, y < h / 2 ? topRightColour : bottomRightColour);
    }
    QVERIFY2(wrong.isEmpty(),
             qPrintable(wrong.value(0) + QStringLiteral(" (%1 pixels wrong)").arg(wrong.size())));
}

void TestPictureDecoder::rendersDrawingsSharpAtCoverSize_data()
{
    QTest::addColumn<QSize>("drawn");
    QTest::addColumn<QSize>("target");
    QTest::newRow("tiny drawing on full HD") << QSize(16, 9) << QSize(1920, 1080);
    QTest::newRow("tiny drawing on a portrait monitor") << QSize(16, 9) << QSize(1080, 1920);
    // Far more than the pixel limit of pictures, which a drawing never allocates.
    QTest::newRow("huge drawing on a small monitor") << QSize(160000, 90000) << QSize(1280, 1024);
}

void TestPictureDecoder::rendersDrawingsSharpAtCoverSize()
{
    QFETCH(QSize, drawn);
    QFETCH(QSize, target);
    // Red left half, blue right half: a raster this small scaled up would blur the edge
    // over many pixels.
    const QByteArray svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                       "viewBox=\"0 0 2 1\" preserveAspectRatio=\"none\">"
                       "<rect width=\"1\" height=\"1\" fill=\"#ff0000\"/>"
                       "<rect x=\"1\" width=\"1\" height=\"1\" fill=\"#0000ff\"/></svg>")
            .arg(drawn.width())
            .arg(drawn.height())
            .toUtf8();
    QString error;
    const QImage image = decodeCover(write(QStringLiteral("drawing"), svg), target, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), target);
    const int middle = target.width() / 2;
    const int y = target.height() / 2;
    QCOMPARE(image.pixelColor(middle - 2, y), QColor(Qt::red));
    QCOMPARE(image.pixelColor(middle + 1, y), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(image.pixelColor(target.width() - 1, target.height() - 1), QColor(Qt::blue));
}

void TestPictureDecoder::decodesEveryKindOfJpeg_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    for (const char *kind : {"baseline", "progressive", "greyscale", "cmyk"}) {
        QTest::addRow("%s, at an eighth", kind)
            << QString::fromLatin1(kind) << QSize(1600, 1000) << QSize(400, 240);
        QTest::addRow("%s, whole", kind) << QString::fromLatin1(kind) << QSize(300, 200) << QSize(320, 240);
    }
}

void TestPictureDecoder::decodesEveryKindOfJpeg()
{
    QFETCH(QString, kind);
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    const QImage picture = coverPicture(source, target);
    const bool grey = kind == QLatin1String("greyscale");
    const QByteArray bytes = kind == QLatin1String("progressive") ? progressiveJpeg(picture)
                             : kind == QLatin1String("cmyk")      ? cmykJpeg(picture)
                             : grey ? encoded(picture.convertToFormat(QImage::Format_Grayscale8), "jpeg")
                                    : encoded(picture, "jpeg");
    QString error;
    const QImage image = decodeCover(write(QStringLiteral("kind"), bytes), target, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), target);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    const int w = target.width();
    const int h = target.height();
    const std::pair<QPoint, QColor> expected[] = {
        {{w / 2, h / 2}, centreColour},
        {{w / 4, h / 4}, topLeftColour},
        {{3 * w / 4, h / 4}, topRightColour},
        {{w / 4, 3 * h / 4}, bottomLeftColour},
        {{3 * w / 4, 3 * h / 4}, bottomRightColour},
        {{4, 4}, topLeftColour},
        {{w - 5, h - 5}, bottomRightColour},
    };
    for (const auto &[point, colour] : expected) {
        QImage dot(1, 1, QImage::Format_RGB32);
        dot.fill(colour);
        const QColor wanted = grey ? dot.convertToFormat(QImage::Format_Grayscale8).pixelColor(0, 0) : colour;
        QVERIFY2(near(image.pixelColor(point), wanted),
                 qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                .arg(point.x())
                                .arg(point.y())
                                .arg(describe(image.pixelColor(point)), describe(wanted))));
    }
}

void TestPictureDecoder::matchesAFullDecodeScaledDown_data()
{
    QTest::addColumn<QSize>("source"); // as stored
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("orientation"); // EXIF, 0 for none
    QTest::newRow("half, the cover size exactly") << QSize(1920, 1080) << QSize(960, 540) << 0;
    QTest::newRow("three eighths, then scaled and cut") << QSize(2400, 1600) << QSize(800, 450) << 0;
    QTest::newRow("five eighths, portrait") << QSize(1000, 1500) << QSize(600, 800) << 0;
    QTest::newRow("an eighth") << QSize(2000, 1500) << QSize(200, 150) << 0;
    QTest::newRow("whole, just above the cover size") << QSize(1000, 800) << QSize(900, 700) << 0;
    QTest::newRow("smaller than the cover size") << QSize(300, 200) << QSize(600, 400) << 0;
    for (int orientation = 2; orientation <= 8; ++orientation)
        QTest::addRow("EXIF orientation %d", orientation)
            << QSize(1200, 900) << QSize(400, 260) << orientation;
}

// The cover looks as a full decode scaled down smoothly does, turned as Qt's reader turns it.
void TestPictureDecoder::matchesAFullDecodeScaledDown()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(int, orientation);
    QByteArray bytes = encoded(photoLike(source), "jpeg");
    if (orientation != 0)
        bytes = withExifOrientation(bytes, orientation);
    const QString path = write(QStringLiteral("photo"), bytes);

    QString error;
    const QImage image = decodeCover(path, target, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage reference = coverCrop(reader.read(), target);
    QVERIFY(!reference.isNull());
    QCOMPARE(image.size(), reference.size());
    const double quality = psnr(image, reference);
    qDebug("PSNR %.1f dB", quality);
    QVERIFY2(quality >= 36, qPrintable(QStringLiteral("PSNR %1 dB").arg(quality, 0, 'f', 1)));
}

void TestPictureDecoder::keepsTransparency()
{
    QImage picture(400, 200, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter(&picture).fillRect(QRect(100, 0, 200, 200), Qt::red);
    const QString translucent = write(QStringLiteral("translucent.png"), encoded(picture, "png"));
    const QImage image = decodeCover(translucent, QSize(100, 50));
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(qAlpha(image.pixel(2, 25)), 0);
    QCOMPARE(image.pixelColor(50, 25), QColor(Qt::red));

    // An alpha channel that is opaque everywhere is dropped, so the picture paints fast.
    picture.fill(Qt::blue);
    const QString opaque = write(QStringLiteral("opaque.png"), encoded(picture, "png"));
    QCOMPARE(decodeCover(opaque, QSize(100, 50)).format(), QImage::Format_RGB32);
}

void TestPictureDecoder::refusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // part of the error, where it is ours to say

    const QImage picture = coverPicture(QSize(600, 400), QSize(600, 400));
    const QByteArray jpeg = encoded(picture, "jpeg");
    const QByteArray png = encoded(picture, "png");
    const QByteArray webp = encoded(picture, "webp");
    QByteArray noise(4096, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &byte : noise)
        byte = char(generator.bounded(256));

    QTest::addRow("truncated jpeg") << jpeg.left(jpeg.size() * 6 / 10) << QStringLiteral("ends before");
    QTest::addRow("jpeg without its last bytes") << jpeg.chopped(2) << QStringLiteral("ends before");
    QTest::addRow("truncated png") << png.left(png.size() * 6 / 10) << QString();
    QTest::addRow("truncated webp") << webp.left(webp.size() * 6 / 10) << QString();
    QTest::addRow("random bytes") << noise << QString();
    QTest::addRow("empty file") << QByteArray() << QStringLiteral("empty");
    QTest::addRow("png claiming 100000x100000")
        << pngClaiming(100000, 100000) << QStringLiteral("100000×100000");
    QTest::addRow("jpeg claiming 60000x60000") << jpegClaiming(60000, 60000) << QStringLiteral("60000×60000");
}

void TestPictureDecoder::refusesBadFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    const QString path = write(QStringLiteral("bad"), bytes);
    QString error;
    const QImage image = decodeCover(path, QSize(320, 180), &error);
    QVERIFY(image.isNull());
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestPictureDecoder::refusesMissingFileAndEmptyTarget()
{
    QString error;
    QVERIFY(decodeCover(m_dir.filePath(QStringLiteral("missing")), QSize(320, 180), &error).isNull());
    QVERIFY(!error.isEmpty());

    const QString path = write(QStringLiteral("good.png"), encoded(coverPicture({64, 64}, {64, 64}), "png"));
    error.clear();
    QVERIFY(decodeCover(path, QSize(0, 180), &error).isNull());
    QVERIFY(!error.isEmpty());
    QCOMPARE(decodeCover(path, QSize(1, 1)).size(), QSize(1, 1));
}

// Under the limit of JPEG headers, but the cover of a large monitor would need five eighths of it.
void TestPictureDecoder::refusesAJpegTooLargeEvenAtItsEighths()
{
    const QString path = write(QStringLiteral("large.jpg"), jpegClaiming(19000, 21000));
    QString error;
    QVERIFY(decodeCover(path, QSize(9600, 10400), &error).isNull());
    QVERIFY2(error.contains(QStringLiteral("11875×13125")), qPrintable(error));
}

QTEST_MAIN(TestPictureDecoder)
#include "test_picture_decoder.moc"
