/*
 * Turns a list of one-colour frames into an animated picture by way of PNG files and one run of
 * ImageMagick's convert. The pieces live in a temporary directory that goes when writeAnimation
 * returns, so convert has to finish before that. fullFrames builds the simplest input for it.
 */
#include "animations.h"

#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace vantra::test {

bool writeAnimation(const QString &path, QSize canvas, const QList<AnimationFrame> &frames, int delayMs)
{
    QTemporaryDir pieces;
    // These settings come first because convert applies them to the images read after them. The
    // delay is in ticks at 1000 per second, so 40 becomes "40x1000", 40 ms.
    QStringList arguments{QStringLiteral("-dispose"), QStringLiteral("none"), QStringLiteral("-delay"),
                          QStringLiteral("%1x1000").arg(delayMs)};
    for (const AnimationFrame &frame : frames) {
        // Named by colour and size, e.g. "ff0000-64x36.png", so frames alike in both share one
        // file; the position is left out because -page carries it.
        const QString piece = pieces.filePath(QStringLiteral("%1-%2x%3.png")
                                                  .arg(frame.colour.name().mid(1))
                                                  .arg(frame.size.width())
                                                  .arg(frame.size.height()));
        if (!QFile::exists(piece)) {
            // With a colour table: convert is slow to make one for a long animation of a large canvas.
            QImage image(frame.size, QImage::Format_Indexed8);
            image.setColorTable({frame.colour.rgb()});
            image.fill(0);
            if (!image.save(piece, "PNG"))
                return false;
        }
        // Has to precede its piece: a frame at (10, 20) on a 320x180 canvas gives "320x180+10+20".
        arguments << QStringLiteral("-page")
                  << QStringLiteral("%1x%2+%3+%4")
                         .arg(canvas.width())
                         .arg(canvas.height())
                         .arg(frame.at.x())
                         .arg(frame.at.y())
                  << piece;
    }
    arguments << QStringLiteral("-loop") << QStringLiteral("0");
    // Exact colours, so that tests can compare them.
    if (path.endsWith(QStringLiteral(".webp")))
        arguments << QStringLiteral("-define") << QStringLiteral("webp:lossless=true");
    arguments << path;
    QProcess convert;
    convert.start(QStringLiteral("convert"), arguments);
    // Also false when convert could not be started or runs longer than a minute.
    if (!convert.waitForFinished(60'000) || convert.exitStatus() != QProcess::NormalExit ||
        convert.exitCode() != 0) {
        qWarning("convert could not write %s: %s", qPrintable(path),
                 convert.readAllStandardError().constData());
        return false;
    }
    return true;
}

QList<AnimationFrame> fullFrames(QSize canvas, const QList<QColor> &colours)
{
    QList<AnimationFrame> frames;
    for (const QColor &colour : colours)
        frames.append({colour, canvas, {0, 0}});
    return frames;
}

} // namespace vantra::test
