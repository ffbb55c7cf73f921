#pragma once

#include <QImage>
#include <QImageIOHandler>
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

    // The smallest of the eighths libjpeg decodes at whose picture is at least `wanted`, in the
    // orientation the file stores; 8 when none is.
    int eighthsFor(QSize wanted) const;
    QSize sizeAt(int eighths) const;
};

std::optional<JpegHeader> readJpegHeader(const uchar *data, qint64 size, QString *error);

// Decodes the JPEG at `eighths`/8 of its size (DCT scaling: only the small picture is ever
// computed) into RGB32, as the file stores it: the EXIF orientation is not applied. A null image
// on failure, with libjpeg's reason in `error`.
QImage decodeJpeg(const uchar *data, qint64 size, int eighths, QString *error);

// `image` turned upright as `transformation` says.
QImage transformed(QImage image, QImageIOHandler::Transformations transformation);

} // namespace vantra
