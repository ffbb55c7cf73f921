#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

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

// What decodeJpegPart decoded: its rows exactly, its columns from `origin.x()`.
struct JpegPart
{
    QImage image;
    QPoint origin; // in the picture at eighths
};

// The rectangle decodeJpegPart decodes for `wanted`: libjpeg starts a row at the edge of a block
// column, and a little more is taken at the sides, whose outermost pixels libjpeg may compute
// from less of the colour around them.
QRect jpegPartDecoded(const JpegHeader &header, int eighths, QRect wanted);

// Decodes the rows and columns of `wanted`, a rectangle of the JPEG at `eighths`/8 of its size
// (DCT scaling: only the small picture is ever computed), into RGB32 as the file stores it: the
// EXIF orientation is not applied. Rows above it are only read past, rows below it not at all.
// A null image on failure, with libjpeg's reason in `error`.
JpegPart decodeJpegPart(const uchar *data, qint64 size, const JpegHeader &header, int eighths, QRect wanted,
                        QString *error);

// `image` turned upright as `transformation` says.
QImage transformed(QImage image, QImageIOHandler::Transformations transformation);

} // namespace vantra
