/*
 * Checks which files a DiskFileCache accepts, keeps and removes, looking at the directory itself
 * and not only at the answers. Limits are set on m_cache before the download they apply to. Tests
 * about age give the cache a clock they move themselves, so hours and days pass without waiting.
 * Opening a second cache over the same directory shows what the metadata carries into a later
 * process and what the clean-up takes away.
 */
#include "cache/disk_file_cache.h"

#include "disk_file_cache_fixture.h"

#include <QTest>

using namespace vantra;
using namespace vantra::test;

// What the cache keeps on disk: its size limits, eviction, the clean-up at opening and a directory
// it cannot use.
class TestDiskFileCacheStorage final : public DiskFileCacheFixture
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void leftoversRemovedOnOpen()
    {
        m_server->route("/kept.png", TestResponse{200, {{"Cache-Control", "max-age=3600"}}, "kept"});
        const QString kept = get(m_server->url("/kept.png")).path;
        // A name of 64 hex digits looks like a real entry, as long as a SHA-256 in hex.
        const QString orphan = directory() + '/' + QString(64, 'a');
        // The first name is an unfinished download beside a good entry. The other two form a pair
        // that is complete by its names, and only the unreadable metadata gives it away.
        for (const QString &name : {kept + ".x1Y2z3.part", orphan, orphan + ".meta"}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("left over") > 0);
        }

        m_cache = std::make_unique<DiskFileCache>(directory());
        const QString name = QFileInfo(kept).fileName();
        // The good entry consists of exactly these two files, and the partial file that shared its
        // name is gone.
        QCOMPARE(files(), QStringList({name, name + ".meta"}));
        QCOMPARE(get(m_server->url("/kept.png")).path, kept);
        QCOMPARE(m_server->requestCount("/kept.png"), 1);
    }

    void fileSizeLimit_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<bool>("accepted");
        // The limit itself is still allowed: 10,000 bytes pass and 10,001 do not.
        QTest::newRow("at the limit") << QByteArray(10'000, 'x') << false << true;
        QTest::newRow("declared over") << QByteArray(10'001, 'x') << false << false;
        QTest::newRow("compressed at the limit") << QByteArray(10'000, 'z') << true << true;
        // A million equal bytes deflate to far fewer than 10,000, so the size sent is within the
        // limit. The download has to be stopped by what comes out of unpacking.
        QTest::newRow("unpacked over") << QByteArray(1'000'000, 'z') << true << false;
    }

    void fileSizeLimit()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, compressed);
        QFETCH(bool, accepted);
        m_cache->setFileSizeLimit(10'000);
        m_server->route("/big.png", compressed
                                        ? TestResponse{200, {{"Content-Encoding", "deflate"}}, deflated(body)}
                                        : TestResponse{200, {}, body});

        const Result result = get(m_server->url("/big.png"));
        if (accepted) {
            QCOMPARE(result.errorType, QString());
            // For the compressed row this also shows that the file is stored unpacked.
            QCOMPARE(readFile(result.path), body);
        } else {
            QCOMPARE(result.errorType, QString("FileCacheError"));
            QVERIFY(result.message.contains(m_server->url("/big.png")));
            QCOMPARE(files(), QStringList());
        }
    }

    // A video may be larger than a picture: by its content type, or by its first bytes where the
    // type says nothing. The cache remembers which files are videos, also in a later process.
    void videoSizeLimit_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("video");
        // The length is given because the data starts with zero bytes, at which a plain string
        // would end. The literal is split because the 'f' of "ftyp" is a hex digit and would be
        // read as part of \x18.
        const QByteArray mp4("\0\0\0\x18"
                             "ftypisom",
                             12);
        const QByteArray webm("\x1A\x45\xDF\xA3", 4);
        // The single byte "x" says nothing about the format, so the type alone has to earn the
        // larger limit.
        QTest::newRow("video/mp4") << QByteArray("video/mp4") << QByteArray("x") << 40'000 << true << true;
        QTest::newRow("video over its limit") << QByteArray("video/webm") << webm << 50'001 << false << false;
        QTest::newRow("octet-stream MP4")
            << QByteArray("application/octet-stream") << mp4 << 40'000 << true << true;
        QTest::newRow("no type, WebM") << QByteArray() << webm << 40'000 << true << true;
        // At 100 bytes either limit would do; the row checks that the file is still marked as a
        // video.
        QTest::newRow("no type, small MP4") << QByteArray() << mp4 << 100 << true << true;
        QTest::newRow("picture") << QByteArray("image/png") << QByteArray("png") << 10'000 << true << false;
        // A type that names a picture wins over the first bytes, so the limit of 10,000 applies
        // and 40,000 bytes are refused.
        QTest::newRow("picture with MP4 bytes") << QByteArray("image/png") << mp4 << 40'000 << false << false;
        QTest::newRow("octet-stream, no video")
            << QByteArray("application/octet-stream") << QByteArray("x") << 40'000 << false << false;
    }

    void videoSizeLimit()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, head);
        QFETCH(int, size);
        QFETCH(bool, accepted);
        QFETCH(bool, video);
        m_cache->setFileSizeLimit(10'000);
        m_cache->setVideoSizeLimit(50'000);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!type.isEmpty())
            headers.append({"Content-Type", type});
        // The filling makes up the rest of the wanted size, for example 88 bytes after the 12 of
        // the MP4 head for a size of 100. The size must not be below that of the head.
        const QByteArray body = head + QByteArray(size - head.size(), 'v');
        m_server->route("/media", TestResponse{200, headers, body});
        const QString url = m_server->url("/media");

        const Result result = get(url);
        QCOMPARE(result.errorType, accepted ? QString() : QString("FileCacheError"));
        if (accepted)
            QCOMPARE(readFile(result.path), body);
        // A refused file is no video for the cache, even one sent as video/webm, since nothing
        // about it is stored.
        QCOMPARE(m_cache->isVideo(url), video);
        m_cache = std::make_unique<DiskFileCache>(directory());
        QCOMPARE(m_cache->isVideo(url), video);
    }

    void evictionBySizeKeepsRecentlyUsed()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QDateTime clock = now;
        // The lambda refers to the variable, so assigning to clock moves the cache's time at once.
        m_cache->setClock([&clock] { return clock; });
        // Two files of 1000 bytes fit and a third does not.
        m_cache->setTotalSizeLimit(2500);
        for (const QByteArray path : {"/a", "/b", "/c"})
            m_server->route(
                path, TestResponse{200, {{"Cache-Control", "max-age=3600"}}, QByteArray(1000, path[1])});

        clock = now.addSecs(-3 * 3600);
        const QString a = get(m_server->url("/a")).path;
        clock = now.addSecs(-2 * 3600);
        const QString b = get(m_server->url("/b")).path;
        clock = now.addSecs(-90 * 60);
        // Using /a again 90 minutes ago makes /b, last used two hours ago, the one unused for
        // longest. Without this call /a would be the one to go.
        QCOMPARE(get(m_server->url("/a")).path, a);
        clock = now;
        const QString c = get(m_server->url("/c")).path;
        // The third file brings the total to 3000 bytes; removing /b alone gets it down to 2000,
        // and nothing more is taken.
        QVERIFY(!QFile::exists(b));
        QVERIFY(QFile::exists(a));
        QVERIFY(QFile::exists(c));

        // Over the limit, but what was used within the hour stays.
        m_cache->setTotalSizeLimit(500);
        const QString name = QFileInfo(c).fileName();
        // Lowering the limit evicts at once. /a, unused for 90 minutes, goes, while /c stays
        // although its 1000 bytes alone are over the 500.
        QCOMPARE(files(), QStringList({name, name + ".meta"}));
        QCOMPARE(get(m_server->url("/c")).path, c);
        QCOMPARE(m_server->requestCount("/c"), 1);
    }

    // The clean-up at start waits for the URLs a campaign still names: those stay, however long
    // unused; of the rest, what went unused for 30 days goes.
    void entriesUnusedForThirtyDaysRemovedUnlessKept()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The first two files are stored as if 31 days ago, one day past the limit; the third
        // follows at 29 days, one day within it.
        QDateTime clock = now.addDays(-31);
        m_cache->setClock([&clock] { return clock; });
        m_server->route("/old", TestResponse{200, {}, "old"});
        m_server->route("/kept", TestResponse{200, {}, "kept"});
        m_server->route("/recent", TestResponse{200, {}, "recent"});
        const QString old = get(m_server->url("/old")).path;
        const QString kept = get(m_server->url("/kept")).path;
        clock = now.addDays(-29);
        const QString recent = get(m_server->url("/recent")).path;

        // The new cache gets no clock from the test, so it compares the real time with the times
        // of use stored on disk.
        m_cache = std::make_unique<DiskFileCache>(directory());
        // Opening alone must not remove the old entry: the cache does not know yet which URLs are
        // to be kept.
        QVERIFY(QFile::exists(old));
        // The list may name a URL that was never stored and text that is no URL; neither disturbs
        // the rest.
        m_cache->keep({m_server->url("/kept"), m_server->url("/gone"), "not a URL"});
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(kept));
        QVERIFY(QFile::exists(recent));
        QCOMPARE(m_cache->storedFile(m_server->url("/kept")), kept);
    }

    void unusableDirectoryFails()
    {
        // A plain file stands where a parent directory is needed, so creating the directory fails
        // whatever rights the user has.
        const QString blocked = m_home.path() + "/blocked";
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_server->route("/u.png", TestResponse{200, {}, "picture"});
        // Opening the cache on such a path does not fail by itself; the error comes with the first
        // download, where it can name the URL.
        m_cache = std::make_unique<DiskFileCache>(blocked + "/pictures");

        const Result failed = get(m_server->url("/u.png"));
        QCOMPARE(failed.errorType, QString("FileCacheError"));
        QVERIFY(failed.message.contains(m_server->url("/u.png")));
    }
};

QTEST_GUILESS_MAIN(TestDiskFileCacheStorage)
#include "test_disk_file_cache_storage.moc"
