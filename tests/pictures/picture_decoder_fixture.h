#pragma once

// What the tests of the picture decoder share: pictures whose cover shows coloured quarters, files
// that claim other sizes, JPEGs of every kind, and ways to compare what was decoded.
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

namespace vantra::test {

inline const QColor cutColour(Qt::white);
inline const QColor topLeftColour(255, 0, 0);
inline const QColor topRightColour(0, 255, 0);
inline const QColor bottomLeftColour(0, 0, 255);
inline const QColor bottomRightColour(255, 255, 0);
inline const QColor centreColour(0, 255, 255);

// The centred part of `source` that a cover of `target` keeps.
inline QRect visiblePart(QSize source, QSize target)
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
inline QImage coverPicture(QSize size, QSize target)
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
inline QByteArray coverDrawing(QSize size, QSize target)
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

inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, 90))
        qFatal("cannot encode a test picture as %s", format);
    return bytes;
}

inline void append16(QByteArray &bytes, int value)
{
    bytes += char((value >> 8) & 0xFF);
    bytes += char(value & 0xFF);
}

inline void append32(QByteArray &bytes, quint32 value)
{
    append16(bytes, int(value >> 16));
    append16(bytes, int(value & 0xFFFF));
}

// Inserts an APP1 segment with an EXIF orientation tag after the JFIF header.
inline QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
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
inline QImage storedForOrientation(const QImage &upright, int orientation)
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

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

inline void appendPngChunk(QByteArray &png, const QByteArray &type, const QByteArray &data)
{
    append32(png, quint32(data.size()));
    png += type + data;
    append32(png, crc32(type + data));
}

// A well-formed PNG header that claims a huge picture, followed by a little data.
inline QByteArray pngClaiming(quint32 width, quint32 height)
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
inline QByteArray jpegClaiming(int width, int height)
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
inline QImage photoLike(QSize size)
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
inline double psnr(const QImage &a, const QImage &b)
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

inline QByteArray progressiveJpeg(const QImage &image)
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
inline QByteArray cmykJpeg(const QImage &image)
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

inline bool near(QColor actual, QColor expected, int tolerance = 48)
{
    return qAbs(actual.red() - expected.red()) <= tolerance &&
           qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance;
}

inline QString describe(QColor colour)
{
    return colour.name();
}

// Test files in a temporary folder, under Qt's allocation limit as the program sets it.
class PictureDecoderFixture : public QObject
{
protected:
    void setUpFiles()
    {
        QVERIFY(m_dir.isValid());
        QImageReader::setAllocationLimit(256); // as the program sets it
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        if (!test::writeFile(path, bytes))
            qFatal("cannot write a test file");
        return path;
    }

    QTemporaryDir m_dir;
};

} // namespace vantra::test
