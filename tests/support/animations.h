#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace vantra::test {

// One frame of an animation: a rectangle of one colour, placed on the canvas.
struct AnimationFrame
{
    QColor colour;
    QSize size;
    QPoint at;
};

// Writes an animated picture (GIF or WebP, by the file name's suffix) of the canvas size with
// ImageMagick's convert: each frame drawn over what the one before left, shown for `delayMs`,
// looping. False, with a warning, when convert fails.
bool writeAnimation(const QString &path, QSize canvas, const QList<AnimationFrame> &frames, int delayMs);

// Frames that each fill the whole canvas, in the colours given.
QList<AnimationFrame> fullFrames(QSize canvas, const QList<QColor> &colours);

} // namespace vantra::test

// The Windows tests run under Wine, where ImageMagick's convert, which makes the test animations,
// is not at hand: the animation tests run on Linux only.
#if defined(Q_OS_WIN)
#define VANTRA_REQUIRE_ANIMATION_TOOL() QSKIP("the test animations are made with ImageMagick's convert, not run here")
#else
#define VANTRA_REQUIRE_ANIMATION_TOOL() \
    do {                                 \
    } while (false)
#endif
