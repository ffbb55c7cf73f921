#include "cover_frame.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <vector>

namespace vantra {
namespace {

// YCbCr to RGB in 8.8 fixed point, by the frame's colour space (BT.601 when it says none, as
// encoders assume for SD and for most test material) and range (limited unless it says full).
struct Coefficients
{
    int black, luma, rv, gu, gv, bu;
};

Coefficients coefficientsOf(const QVideoFrameFormat &format)
{
    const bool bt709 = format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709;
    if (format.colorRange() == QVideoFrameFormat::ColorRange_Full)
        return bt709 ? Coefficients{0, 256, 403, 48, 120, 475} : Coefficients{0, 256, 359, 88, 183, 454};
    return bt709 ? Coefficients{16, 298, 459, 55, 136, 541} : Coefficients{16, 298, 409, 100, 208, 516};
}

int clamped(int value)
{
    return std::clamp(value >> 8, 0, 255);
}

QImage scaledToCover(const QImage &image, QSize target)
{
    if (image.isNull() || target.isEmpty() || image.size() == target)
        return image;
    const QSize scaled = image.size().scaled(target, Qt::KeepAspectRatioByExpanding);
    const QImage resized = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return resized.copy(QRect(
        QPoint((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2), target));
}

} // namespace

QImage coverFrame(const QVideoFrame &frame, QSize target)
{
    QVideoFrame source(frame);
    const QVideoFrameFormat::PixelFormat format = source.pixelFormat();
    const bool planar =
        format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_NV12;
    if (!planar || source.size().isEmpty() || !source.map(QVideoFrame::ReadOnly))
        return scaledToCover(source.toImage(), target);

    const QSize size = source.size();
    if (target.isEmpty())
        target = size;
    const QSize scaled = size.scaled(target, Qt::KeepAspectRatioByExpanding);
    const QPoint cut((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2);
    // The source column of each picture column, nearest to its centre.
    std::vector<int> columns(size_t(target.width()));
    for (int x = 0; x < target.width(); ++x)
        columns[size_t(x)] = std::min(
            size.width() - 1, int((qint64(x + cut.x()) * 2 + 1) * size.width() / (2 * scaled.width())));

    const Coefficients k = coefficientsOf(source.surfaceFormat());
    const bool nv12 = format == QVideoFrameFormat::Format_NV12;
    QImage picture(target, QImage::Format_RGB32);
    for (int y = 0; y < target.height(); ++y) {
        const int row = std::min(size.height() - 1,
                                 int((qint64(y + cut.y()) * 2 + 1) * size.height() / (2 * scaled.height())));
        const uchar *luma = source.bits(0) + qsizetype(row) * source.bytesPerLine(0);
        const uchar *blue = source.bits(1) + qsizetype(row / 2) * source.bytesPerLine(1);
        const uchar *red = nv12 ? blue + 1 : source.bits(2) + qsizetype(row / 2) * source.bytesPerLine(2);
        const int chromaStep = nv12 ? 2 : 1;
        auto *out = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const int column = columns[size_t(x)];
            const int c = k.luma * (luma[column] - k.black) + 128;
            const int d = blue[(column / 2) * chromaStep] - 128;
            const int e = red[(column / 2) * chromaStep] - 128;
            out[x] = qRgb(clamped(c + k.rv * e), clamped(c - k.gu * d - k.gv * e), clamped(c + k.bu * d));
        }
    }
    source.unmap();
    return picture;
}

} // namespace vantra
