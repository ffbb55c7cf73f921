/*
 * Builds one ffmpeg command that generates a solid-colour input per stretch, joins them with the
 * concat filter and encodes the result, then blocks until ffmpeg has ended.
 */
#include "videos.h"

#include <QProcess>
#include <QStringList>

namespace vantra::test {

bool writeVideo(const QString &path, QSize size, const QList<VideoStretch> &stretches)
{
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-y")};
    QString inputs;
    for (qsizetype i = 0; i < stretches.size(); ++i) {
        // QColor::name() gives "#ff0000" for red; without its first character it becomes ffmpeg's
        // 0xff0000.
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("color=c=0x%1:s=%2x%3:d=%4:r=25")
                         .arg(stretches[i].colour.name().mid(1))
                         .arg(size.width())
                         .arg(size.height())
                         .arg(stretches[i].seconds);
        // The labels name the inputs in order, so two stretches give the filter
        // "[0][1]concat=n=2".
        inputs += QStringLiteral("[%1]").arg(i);
    }
    arguments << QStringLiteral("-filter_complex")
              << inputs + QStringLiteral("concat=n=%1").arg(stretches.size());
    if (path.endsWith(QStringLiteral(".webm")))
        arguments << QStringLiteral("-c:v") << QStringLiteral("libvpx-vp9") << QStringLiteral("-deadline")
                  << QStringLiteral("realtime");
    else
        arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
                  << QStringLiteral("ultrafast");
    // ffmpeg makes YUV from RGB with BT.601's matrix; said so, a player does not take BT.709 for HD.
    arguments << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-colorspace")
              << QStringLiteral("smpte170m") << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // A failed start also makes waitForFinished() return false, as does running past a minute; the
    // QProcess destructor then kills what still runs. The exit code means something only after a
    // normal exit, so that is checked first.
    if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg could not write %s: %s%s", qPrintable(path), qPrintable(ffmpeg.errorString()),
                 ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace vantra::test
