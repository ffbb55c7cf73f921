/*
 * Names, lists and makes test videos of plain colours. writeVideo() describes the wanted video
 * from its arguments and takes it only if its fileName() is that of a listed one. It then copies
 * the ready file of that name from a folder on Windows, or has encodeVideo() run ffmpeg elsewhere.
 * The name is the key that joins the request, the list and the folder, so a change to its form
 * needs the folder's files made anew.
 */
#include "videos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <algorithm>

namespace vantra::test {

QList<VideoStretch> changingEverySecondOrSo()
{
    QList<VideoStretch> stretches;
    // Half a second crosses one or two of the 0.4 s borders, never the three that would bring the
    // same colour back.
    for (int i = 0; i < 12; ++i)
        stretches.append({QList<QColor>{Qt::red, Qt::green, Qt::blue}.at(i % 3), 0.4});
    return stretches;
}

const QList<TestVideo> &testVideos()
{
    static const QList<TestVideo> videos{
        {QSize(320, 240), {{Qt::green, 3}, {Qt::blue, 3}}, QStringLiteral("mp4")},
        {QSize(320, 240), {{Qt::yellow, 1}}, QStringLiteral("webm")},
        {QSize(320, 240), {{Qt::green, 2}, {Qt::blue, 2}}, QStringLiteral("webm")},
        // Proof of display: a black video, a still one, and one whose picture changes every 0.4 s.
        {QSize(320, 240), {{Qt::black, 8}}, QStringLiteral("mp4")},
        {QSize(320, 240), {{Qt::yellow, 8}}, QStringLiteral("mp4")},
        {QSize(320, 240), changingEverySecondOrSo(), QStringLiteral("mp4")},
    };
    return videos;
}

// Spells out what sets one video apart from another: green and blue for 3 s each at 320x240 give
// "320x240-00ff00-3s-0000ff-3s.mp4".
QString fileName(const TestVideo &video)
{
    QStringList parts{QStringLiteral("%1x%2").arg(video.size.width()).arg(video.size.height())};
    for (const VideoStretch &stretch : video.stretches)
        parts << QStringLiteral("%1-%2s").arg(stretch.colour.name().mid(1)).arg(stretch.seconds);
    return parts.join(u'-') + u'.' + video.suffix;
}

bool writeVideo(const QString &path, QSize size, const QList<VideoStretch> &stretches)
{
    const TestVideo wanted{size, stretches, QFileInfo(path).suffix()};
    const QString name = fileName(wanted);
    const bool listed = std::any_of(testVideos().cbegin(), testVideos().cend(),
                                    [&](const TestVideo &video) { return fileName(video) == name; });
    // Checked on every platform, so that an unlisted video also fails where ffmpeg could make it.
    if (!listed) {
        qWarning("The test video %s is not one of testVideos() (tests/support/videos.cpp), which the "
                 "Windows run makes beforehand: add it there",
                 qPrintable(name));
        return false;
    }
#if defined(Q_OS_WIN)
    const QString folder = qEnvironmentVariable("VANTRA_TEST_VIDEOS");
    if (folder.isEmpty()) {
        qWarning("VANTRA_TEST_VIDEOS names no folder of test videos (scripts/windows-test.sh makes them)");
        return false;
    }
    const QString made = QDir(folder).filePath(name);
    // QFile::copy() does not overwrite, so a file left at the path would make it fail.
    QFile::remove(path);
    if (!QFile::copy(made, path)) {
        qWarning("Cannot copy the test video %s to %s", qPrintable(made), qPrintable(path));
        return false;
    }
    return true;
#else
    return encodeVideo(path, wanted);
#endif
}

bool encodeVideo(const QString &path, const TestVideo &video)
{
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-y")};
    QString inputs;
    // Each stretch becomes one generated input, such as "color=c=0x00ff00:s=320x240:d=3:r=25"; two
    // of them are joined by "[0][1]concat=n=2".
    for (qsizetype i = 0; i < video.stretches.size(); ++i) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("color=c=0x%1:s=%2x%3:d=%4:r=25")
                         .arg(video.stretches[i].colour.name().mid(1))
                         .arg(video.size.width())
                         .arg(video.size.height())
                         .arg(video.stretches[i].seconds);
        inputs += QStringLiteral("[%1]").arg(i);
    }
    arguments << QStringLiteral("-filter_complex")
              << inputs + QStringLiteral("concat=n=%1").arg(video.stretches.size());
    if (video.suffix == QLatin1String("webm"))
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
    // waitForFinished() is false for an ffmpeg that cannot be started as well as for one still
    // running after 60 s; errorString() in the warning tells which.
    if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg could not write %s: %s%s", qPrintable(path), qPrintable(ffmpeg.errorString()),
                 ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace vantra::test
