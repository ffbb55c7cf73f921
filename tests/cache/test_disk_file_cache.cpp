/*
 * Runs downloads through a DiskFileCache against a local HTTP server and checks both what the
 * caller gets back and what remains on disk. A test sets up a reply on m_server, asks for the URL,
 * reads the outcome as a Result, and then compares the stored files and the number of requests the
 * server saw. Putting a new DiskFileCache over the same directory plays a restarted program, which
 * can answer only from what reached the disk. Two tests keep the QCoro task itself instead of
 * waiting for it, to have several calls or a closing cache overlap one download.
 */
#include "cache/disk_file_cache.h"

#include "disk_file_cache_fixture.h"

#include <QTest>

using namespace vantra;
using namespace vantra::test;

// What a download into the file cache gives: the file, its errors, redirects, refused URLs,
// one download shared by many callers, a silent server and a cache closed meanwhile.
class TestDiskFileCache final : public DiskFileCacheFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each data row too, not only once per test
    // function, so a row gets its own setUp() and tearDown().
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void missDownloadsAndLaterCallsHit()
    {
        // The lifetime of an hour matters: a reply without one is asked about again at the next
        // call, and the request count of 1 at the end would not hold.
        m_server->route("/a.png", TestResponse{200, {{"Cache-Control", "max-age=3600"}}, "picture a"});
        const QString url = m_server->url("/a.png");

        const Result first = get(url);
        QCOMPARE(first.errorType, QString());
        QVERIFY(QFileInfo(first.path).isAbsolute());
        QCOMPARE(QFileInfo(first.path).absolutePath(), directory());
        // The name is the SHA-256 of the URL in hex, so the same URL leads to the same file in a
        // later process and characters such as '/' or '?' never reach the file name.
        QCOMPARE(QFileInfo(first.path).fileName(),
                 QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(readFile(first.path), QByteArray("picture a"));

        QCOMPARE(get(url).path, first.path);
        // The call before this one was answered by the object that did the download; the new
        // object has to find the entry on disk.
        m_cache = std::make_unique<DiskFileCache>(directory());
        QCOMPARE(get(url).path, first.path);
        QCOMPARE(m_server->requestCount("/a.png"), 1);
    }

    // The cache lives under the user's home, whose name may be in any script.
    void storesUnderDirectoryWithNonLatinName()
    {
        // The umlaut, the two Chinese characters and the check mark stop a conversion through a
        // narrow 8-bit encoding from passing unnoticed. The local name also hides the inherited
        // directory() within this test.
        const QString directory = m_home.cacheDir() + QStringLiteral("/Bilder \u00fc \u5199\u771f \u2713");
        m_server->route("/a.png", TestResponse{200, {{"Cache-Control", "max-age=3600"}}, "picture a"});
        const QString url = m_server->url("/a.png");
        // The test does not create the directory itself, so the download below succeeds only if
        // the cache does.
        m_cache = std::make_unique<DiskFileCache>(directory);

        const Result first = get(url);
        QCOMPARE(first.errorType, QString());
        QCOMPARE(QFileInfo(first.path).absolutePath(), directory);
        QCOMPARE(readFile(first.path), QByteArray("picture a"));
        m_cache = std::make_unique<DiskFileCache>(directory);
        QCOMPARE(get(url).path, first.path);
        QCOMPARE(m_server->requestCount("/a.png"), 1);
    }

    void interruptedDownloadLeavesNothing()
    {
        const QByteArray picture(100'000, 'p');
        TestResponse cut{200, {}, picture};
        // The reply breaks off after 1000 of 100,000 bytes, so a part of the picture has arrived
        // when the download fails.
        cut.cutAfter = 1000;
        m_server->route("/i.png", cut);

        const Result failed = get(m_server->url("/i.png"));
        QCOMPARE(failed.errorType, QString("ConnectionError"));
        QVERIFY(failed.message.contains(m_server->url("/i.png")));
        // An empty list rules out the picture, its metadata and a partial file alike.
        QCOMPARE(files(), QStringList());

        m_server->route("/i.png", TestResponse{200, {}, picture});
        QCOMPARE(readFile(get(m_server->url("/i.png")).path), picture);
        // Two requests show that the failure is not remembered: the second call downloads anew
        // instead of repeating the error.
        QCOMPARE(m_server->requestCount("/i.png"), 2);
    }

    void errorStatusLeavesNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }

    void errorStatusLeavesNothing()
    {
        QFETCH(int, status);
        // The error reply has a body, which must not end up stored as if it were the picture.
        m_server->route("/e.png", TestResponse{status, {}, "error page"});

        const Result failed = get(m_server->url("/e.png"));
        QCOMPARE(failed.errorType, QString("BadResponseError"));
        QCOMPARE(failed.status, status);
        QVERIFY(failed.message.contains(m_server->url("/e.png")));
        QCOMPARE(files(), QStringList());
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("followed");
        // The number in the path is the number of redirects: /hop/2 leads to /hop/1 and then
        // /hop/0. Five are followed and the sixth is refused.
        QTest::newRow("two hops") << QByteArray("/hop/2") << true;
        QTest::newRow("five hops") << QByteArray("/hop/5") << true;
        QTest::newRow("six hops") << QByteArray("/hop/6") << false;
        QTest::newRow("to a file URL") << QByteArray("/to-file") << false;
    }

    void redirects()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, followed);
        m_server->route("/hop/0", TestResponse{200, {}, "arrived"});
        for (int hop = 1; hop <= 6; ++hop)
            m_server->route("/hop/" + QByteArray::number(hop),
                            TestResponse{302, {{"Location", "/hop/" + QByteArray::number(hop - 1)}}, {}});
        // The target exists and has content, so the refusal comes from the redirect's scheme and
        // not from a missing file.
        const QString secret = m_home.path() + "/secret.txt";
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("secret") > 0);
        file.close();
        m_server->route("/to-file",
                        TestResponse{302, {{"Location", QUrl::fromLocalFile(secret).toEncoded()}}, {}});

        const Result result = get(m_server->url(QString::fromLatin1(path)));
        if (followed) {
            QVERIFY2(result.errorType.isEmpty(), qPrintable(result.message));
            QCOMPARE(readFile(result.path), QByteArray("arrived"));
        } else {
            QCOMPARE(result.errorType, QString("BadResponseError"));
            // The caller sees the status of the redirect that was not followed, with the URL it
            // asked for rather than the hop where the chain stopped.
            QCOMPARE(result.status, 302);
            QVERIFY(result.message.contains(m_server->url(QString::fromLatin1(path))));
            QCOMPARE(files(), QStringList());
        }
    }

    void refusesUrlsOtherThanHttp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("problem");
        // The second column is text the message must contain: the scheme in quotes where there is
        // one that is not accepted, otherwise words for what is missing.
        QTest::newRow("file") << "file:///etc/hostname"
                              << "\"file\"";
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo="
                              << "\"data\"";
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.png"
                             << "\"ftp\"";
        QTest::newRow("empty") << ""
                               << "empty";
        QTest::newRow("not a url") << "not a url"
                                   << "no scheme";
        QTest::newRow("no host") << "http:///a.png"
                                 << "no host";
    }

    void refusesUrlsOtherThanHttp()
    {
        QFETCH(QString, url);
        QFETCH(QString, problem);

        const Result refused = get(url);
        QCOMPARE(refused.errorType, QString("FileCacheError"));
        QVERIFY2(refused.message.contains(problem), qPrintable(refused.message));
        // The URL is quoted so that an empty one still shows: in that row the text looked for is
        // just two quotation marks.
        QVERIFY2(refused.message.contains('"' + url + '"'), qPrintable(refused.message));
        // The refusal comes before any request, so the server has seen nothing.
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(files(), QStringList());
    }

    void concurrentCallsShareOneDownload()
    {
        m_server->route("/c.png", TestResponse{200, {}, "shared"});
        // A QCoro task starts running at the call, and no event loop runs between these two lines,
        // so the second call meets the first one's download still under way. The reply has no
        // lifetime, so a single request can only come from sharing.
        QCoro::Task<QString> first = m_cache->getSingleFile(m_server->url("/c.png"));
        QCoro::Task<QString> second = m_cache->getSingleFile(m_server->url("/c.png"));

        const Result a = outcome(std::move(first));
        const Result b = outcome(std::move(second));
        QCOMPARE(a.errorType, QString());
        QCOMPARE(b.path, a.path);
        QCOMPARE(readFile(a.path), QByteArray("shared"));
        QCOMPARE(m_server->requestCount("/c.png"), 1);
    }

    void silentServerTimesOut()
    {
        // A short limit keeps the test quick. The server never answers, so this timeout is what
        // ends the download.
        m_cache->setTransferTimeout(std::chrono::milliseconds(200));
        TestResponse silent;
        silent.neverAnswer = true;
        m_server->route("/silent.png", silent);

        const Result failed = get(m_server->url("/silent.png"));
        QCOMPARE(failed.errorType, QString("ConnectionError"));
        QVERIFY(failed.message.contains(m_server->url("/silent.png")));
        QCOMPARE(files(), QStringList());
    }

    void destroyedWhileDownloading()
    {
        TestResponse silent;
        silent.neverAnswer = true;
        m_server->route("/slow.png", silent);
        m_server->route("/fast.png", TestResponse{200, {}, "fast"});

        QCoro::Task<QString> slow = m_cache->getSingleFile(m_server->url("/slow.png"));
        // Waiting for the fast file runs the event loop, which gives the slow request time to go
        // out; the next check makes sure it is still pending when the cache closes.
        QCOMPARE(readFile(get(m_server->url("/fast.png")).path), QByteArray("fast"));
        QVERIFY(!slow.isReady());

        m_cache.reset();
        QTRY_VERIFY(slow.isReady()); // the download ends as a failure rather than never
        const Result closed = outcome(std::move(slow));
        QCOMPARE(closed.errorType, QString("CancelledError")); // only the program's end closes it
        QVERIFY2(closed.message.contains("closed while downloading"), qPrintable(closed.message));
        m_cache = std::make_unique<DiskFileCache>(directory());
        // The entry of /fast.png is rightly still there, so only partial files are looked for.
        QCOMPARE(files().filter(".part"), QStringList());
    }
};

// The event loop that the network needs comes from a QCoreApplication, so no display is required.
// The moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDiskFileCache)
#include "test_disk_file_cache.moc"
