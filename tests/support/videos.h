#pragma once

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>

namespace vantra::test {

// One stretch of a test video: the whole picture in one colour.
struct VideoStretch
{
    QColor colour;
    double seconds;
};

// Writes a video of the stretches in turn with ffmpeg's colour source, 25 frames a second: H.264
// in MP4, or VP9 in WebM, by the file name's suffix. False, with a warning, when ffmpeg fails.
bool writeVideo(const QString &path, QSize size, const QList<VideoStretch> &stretches);

} // namespace vantra::test

// The Windows tests run under Wine, where ffmpeg, which makes the test videos, is not at hand (nor
// Qt Multimedia in the shared toolchain): the video tests run on Linux only.
#if defined(Q_OS_WIN)
#define VANTRA_REQUIRE_VIDEO_TOOL() QSKIP("the test videos are made with ffmpeg, not run here")
#else
#define VANTRA_REQUIRE_VIDEO_TOOL()                                                                          \
    do {                                                                                                     \
    } while (false)
#endif
