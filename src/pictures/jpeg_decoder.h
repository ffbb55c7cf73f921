#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace vantra {

// What a JPEG's header says, read with libjpeg from the file's bytes.
struct JpegHeader
{
    QSize size; // as the file stores it
    QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone; // EXIF
    bool toRgb = false; // grey, YCbCr or RGB; CMYK and the rest are left to Qt's reader
    // What libjpeg holds besides the picture: a progressive file's coefficients, all of them.
    qint64 workingBytes = 0;
    int maxHorizontalSampling = 1; // of the components: the width of a block column in pixels, in eighths

    // The smallest of the eighths libjpeg decodes at whose picture is at least `wanted`, in the
    // orientation the file stores; 8 when none is.
    int eighthsFor(QSize wanted) const;
    QSize sizeAt(int eighths) const;
};

std::optional<JpegHeader> readJpegHeader(const uchar *data, qint64 size, QString *error);

// The rectangle JpegPartReader decodes for `wanted`: libjpeg starts a row at the edge of a block
// column, and a little more is taken at the sides, whose outermost pixels libjpeg may compute
// from less of the colour around them.
QRect jpegPartDecoded(const JpegHeader &header, int eighths, QRect wanted);

struct JpegDecompressor;

// Decodes the rows of a rectangle of a JPEG at `eighths`/8 of its size (DCT scaling: only the
// small picture is ever computed), a few at a time, into RGB32 as the file stores it: the EXIF
// orientation is not applied. Rows above the rectangle are only read past, rows below it not at
// all. The file's bytes must outlive the reader.
class JpegPartReader final
{
public:
    JpegPartReader(const uchar *data, qint64 size, const JpegHeader &header, int eighths, QRect wanted);
    ~JpegPartReader();
    JpegPartReader(const JpegPartReader &) = delete;
    JpegPartReader &operator=(const JpegPartReader &) = delete;

    // False when libjpeg could not start, or a read failed; the reason is in error().
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // What is decoded: the rows of `wanted`, columns as jpegPartDecoded says.
    QRect decoded() const { return m_decoded; }

    // The next `rows` rows of the rectangle into `pixels`, `bytesPerLine` apart.
    bool read(uchar *pixels, qsizetype bytesPerLine, int rows);

private:
    std::unique_ptr<JpegDecompressor> m_decompressor;
    QRect m_decoded;
    QString m_error;
};

// `image` turned upright as `transformation` says.
QImage transformed(QImage image, QImageIOHandler::Transformations transformation);

} // namespace vantra
