#include "cover_frame.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>

extern "C" {
#include <libswscale/swscale.h>
}

namespace vantra {
namespace {

QImage scaledToCover(const QImage &image, QSize target)
{
    if (image.isNull() || target.isEmpty() || image.size() == target)
        return image;
    const QSize scaled = image.size().scaled(target, Qt::KeepAspectRatioByExpanding);
    const QImage resized = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return resized.copy(QRect(
        QPoint((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2), target));
}

// The frame formats that FFmpeg's scaler reads: the decoders' planar 4:2:0 (GStreamer's, and Media
// Foundation's to its software sink), and 32-bit RGB with its bytes B, G, R, A (Direct3D's, which
// Windows' video renderer draws into).
AVPixelFormat scalerFormat(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
        return AV_PIX_FMT_YUV420P;
    case QVideoFrameFormat::Format_NV12:
        return AV_PIX_FMT_NV12;
    case QVideoFrameFormat::Format_BGRA8888:
        return AV_PIX_FMT_BGRA;
    case QVideoFrameFormat::Format_BGRX8888:
        return AV_PIX_FMT_BGR0;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// The part of a frame of `size` that, scaled up or down, covers `target` exactly, centred.
QRect coveredPart(QSize size, QSize target)
{
    const QSize scaled = size.scaled(target, Qt::KeepAspectRatioByExpanding);
    const int width = std::clamp(int(qint64(size.width()) * target.width() / scaled.width()), 1, size.width());
    const int height =
        std::clamp(int(qint64(size.height()) * target.height() / scaled.height()), 1, size.height());
    return {(size.width() - width) / 2, (size.height() - height) / 2, width, height};
}

} // namespace

CoverFrameScaler::~CoverFrameScaler()
{
    sws_freeContext(m_context);
}

QImage &CoverFrameScaler::pictureToDrawInto(QSize size)
{
    for (QImage &picture : m_pictures) {
        // Detached: the UI thread has let it go, and only this thread could hand it out again.
        if (picture.size() == size && picture.isDetached())
            return picture;
    }
    // All held (or of another size): one of them is let go to its holders, a new one takes its place.
    m_next = (m_next + 1) % m_pictures.size();
    m_pictures[m_next] = QImage(size, QImage::Format_RGB32);
    return m_pictures[m_next];
}

QImage CoverFrameScaler::cover(const QVideoFrame &frame, QSize target)
{
    QVideoFrame source(frame);
    const AVPixelFormat from = scalerFormat(source.pixelFormat());
    if (from == AV_PIX_FMT_NONE || source.size().isEmpty() || !source.map(QVideoFrame::ReadOnly))
        return scaledToCover(source.toImage(), target);

    const QSize size = source.size();
    if (target.isEmpty())
        target = size;
    const QRect part = coveredPart(size, target);
    // QImage's RGB32 is FFmpeg's native-endian RGB32: the same bytes, alpha opaque.
    m_context = sws_getCachedContext(m_context, part.width(), part.height(), from, target.width(),
                                     target.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
    if (!m_context) {
        source.unmap();
        return scaledToCover(source.toImage(), target);
    }
    const bool rgb = from == AV_PIX_FMT_BGRA || from == AV_PIX_FMT_BGR0;
    if (!rgb) {
        // The frame's colour space (BT.601 when it says none, as encoders assume for SD and most
        // test material) and range (limited unless it says full).
        const QVideoFrameFormat surface = source.surfaceFormat();
        const int space =
            surface.colorSpace() == QVideoFrameFormat::ColorSpace_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        const int fullRange = surface.colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
        sws_setColorspaceDetails(m_context, sws_getCoefficients(space), fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }

    // The planes from the part's corner: a chroma sample covers 2×2 pixels (NV12 interleaves two);
    // at an odd corner the colour lies half a pixel off, which no eye sees, where an even corner
    // would move the whole picture a pixel, many when scaled up. RGB has one plane, 4 bytes a pixel.
    const bool nv12 = from == AV_PIX_FMT_NV12;
    const bool planar = !rgb && !nv12;
    const uint8_t *planes[3] = {
        source.bits(0) + qsizetype(part.y()) * source.bytesPerLine(0) + (rgb ? 4 * part.x() : part.x()),
        rgb ? nullptr
            : source.bits(1) + qsizetype(part.y() / 2) * source.bytesPerLine(1) +
                  (nv12 ? part.x() : part.x() / 2),
        planar ? source.bits(2) + qsizetype(part.y() / 2) * source.bytesPerLine(2) + part.x() / 2 : nullptr};
    const int strides[3] = {source.bytesPerLine(0), rgb ? 0 : source.bytesPerLine(1),
                            planar ? source.bytesPerLine(2) : 0};

    // Drawn into while this thread holds the only reference: bits() would copy it otherwise.
    QImage &picture = pictureToDrawInto(target);
    uint8_t *const out[1] = {picture.bits()};
    const int outStride[1] = {int(picture.bytesPerLine())};
    sws_scale(m_context, planes, strides, 0, part.height(), out, outStride);
    source.unmap();
    return picture;
}

} // namespace vantra
