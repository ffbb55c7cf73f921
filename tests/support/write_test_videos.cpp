// Writes every test video (testVideos()) into a folder, each under its file name: the Windows tests,
// which run under Wine without ffmpeg, copy them from there.
//
//   vantra-test-videos FOLDER

#include "support/videos.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: vantra-test-videos FOLDER" << Qt::endl;
        return 2;
    }
    const QDir folder(arguments[1]);
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "vantra-test-videos: cannot make the folder " << folder.path() << Qt::endl;
        return 1;
    }
    for (const vantra::test::TestVideo &video : vantra::test::testVideos()) {
        if (!vantra::test::encodeVideo(folder.filePath(vantra::test::fileName(video)), video))
            return 1;
    }
    QTextStream(stdout) << "vantra-test-videos: " << vantra::test::testVideos().size() << " videos in "
                        << folder.path() << Qt::endl;
    return 0;
}
