#pragma once

#include <QImage>
#include <QSize>

#include <array>

class QVideoFrame;
struct SwsContext;

namespace vantra {

// Video frames as pictures that cover `target` (device pixels), centred, the overflow cut off
// equally on both sides. Planar 4:2:0 frames (what the H.264 and VP9 decoders give) and 32-bit
// BGR(A) (what Windows' video renderer draws) are cut, scaled and converted in one vectorised pass
// by FFmpeg's scaler; other formats take Qt's own conversion, many times slower. An empty target keeps the frame's size; a frame that cannot be
// read gives a null picture.
//
// For one thread at a time. A picture handed out is drawn into again once nobody holds it any
// more: a fresh 5 MB picture for every frame costs more in page faults than the conversion.
class CoverFrameScaler
{
    Q_DISABLE_COPY_MOVE(CoverFrameScaler)

public:
    CoverFrameScaler() = default;
    ~CoverFrameScaler();

    QImage cover(const QVideoFrame &frame, QSize target);

private:
    QImage &pictureToDrawInto(QSize size);

    SwsContext *m_context = nullptr;
    std::array<QImage, 3> m_pictures;
    size_t m_next = 0;
};

} // namespace vantra
