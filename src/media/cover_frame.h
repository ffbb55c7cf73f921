#pragma once

#include <QImage>
#include <QSize>

class QVideoFrame;

namespace vantra {

// A video frame as a picture that covers `target` (device pixels), centred, the overflow cut off
// equally on both sides. Planar 4:2:0 frames (what the H.264 and VP9 decoders give) are converted
// and scaled in one pass, a few milliseconds for a 1080p frame; Qt's own conversion, for the other
// formats, takes tens. An empty target keeps the frame's size; a frame that cannot be read gives
// a null picture.
QImage coverFrame(const QVideoFrame &frame, QSize target);

} // namespace vantra
