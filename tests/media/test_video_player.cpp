#include "media/video_player.h"
#include "support/videos.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vantra;

// The player of one video file, let go at any moment of its opening.
class TestVideoPlayer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Media Foundation reads the file it was handed while it opens it (Windows' players are handed
    // the open file), whether or not its player is still there: a player let go meanwhile leaves
    // nothing that reads a file gone, and lets the file go soon after.
    void lettingGoWhileOpeningLeavesNothingBehind_data()
    {
        QTest::addColumn<int>("turnsBeforeLettingGo");
        QTest::newRow("before it opens") << 0;
        QTest::newRow("as it opens") << 1;
        QTest::newRow("while it opens") << 3;
    }
    void lettingGoWhileOpeningLeavesNothingBehind()
    {
        QFETCH(int, turnsBeforeLettingGo);
        const QString file = m_dir.filePath(QStringLiteral("video-%1.mp4").arg(turnsBeforeLettingGo));
        QVERIFY(test::writeVideo(file, QSize(320, 240), {{Qt::green, 3}, {Qt::blue, 3}}));
        for (int round = 0; round < 5; ++round) {
            auto player = openVideoPlayer(file);
            QSignalSpy failed(player.get(), &VideoPlayer::failed);
            for (int turn = 0; turn < turnsBeforeLettingGo; ++turn)
                QCoreApplication::processEvents();
            QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
            player.reset();
        }
        // Once nothing holds it open, it can be removed (on Windows, not before).
        const auto removed = [&] { return QFile::remove(file) || !QFile::exists(file); };
        QTRY_VERIFY_WITH_TIMEOUT(removed(), 10000);
        // A player of it opened now still shows its first frame: nothing left behind stands in the way.
        QVERIFY(test::writeVideo(file, QSize(320, 240), {{Qt::green, 3}, {Qt::blue, 3}}));
        auto player = openVideoPlayer(file);
        QSignalSpy frames(player.get(), &VideoPlayer::frameReady);
        QSignalSpy failed(player.get(), &VideoPlayer::failed);
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty() || !failed.isEmpty(), 10000);
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    }
};

QTEST_MAIN(TestVideoPlayer)
#include "test_video_player.moc"
