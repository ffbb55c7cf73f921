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

// A test video: its stretches in turn at 25 frames a second, H.264 in MP4 or VP9 in WebM by its
// suffix ("mp4", "webm").
struct TestVideo
{
    QSize size;
    QList<VideoStretch> stretches;
    QString suffix;
};

// Every video the tests write. The Windows tests run under Wine, where ffmpeg is not at hand: the
// Linux side makes these beforehand (vantra-test-videos, which scripts/windows-test.sh runs) into
// the folder that VANTRA_TEST_VIDEOS names, each under its fileName().
const QList<TestVideo> &testVideos();
// Red, green and blue in turn, 0.4 s each, for 4.8 s: any two frames half a second apart differ.
QList<VideoStretch> changingEverySecondOrSo();
QString fileName(const TestVideo &video);

// Writes one of testVideos() to the path, by the path's suffix: made with ffmpeg's colour source,
// or on Windows copied from VANTRA_TEST_VIDEOS. False, with a warning, when it fails or the video is
// not one of testVideos().
bool writeVideo(const QString &path, QSize size, const QList<VideoStretch> &stretches);

// Makes the video at the path with ffmpeg, whose file format follows the path's suffix. False, with a
// warning, when ffmpeg fails.
bool encodeVideo(const QString &path, const TestVideo &video);

} // namespace vantra::test
