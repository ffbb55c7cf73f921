// What the file cache trusts: only a complete, genuine reply becomes an entry; a reload asks
// about every stored file; a stored file stands in when its server cannot be reached; a cache
// that cannot be written still asks its server and serves what it holds.

#include "core/console.h"
#include "cache/disk_file_cache.h"
#include "support/file_cache_call.h"
#include "support/read_only_directory.h"
#include "support/small_disk.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace vantra;
using namespace vantra::test;
using namespace std::chrono_literals;

namespace {

const QByteArray picture = "whole picture";

// A file as a plain web server sends it: validators, no lifetime, modified ten days ago, so
// fresh for a day.
TestResponse plainFile(const QByteArray &body, const QByteArray &etag = "\"v1\"")
{
    return {200,
            {{"ETag", etag}, {"Last-Modified", httpDate(QDateTime::currentDateTimeUtc().addDays(-10))}},
            body};
}

} // namespace

class TestCacheFaults final : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QDir(directory()).removeRecursively();
        m_server = std::make_unique<TestHttpServer>();
        m_cache = std::make_unique<DiskFileCache>(directory());
        m_lines.clear();
        console::setSink([this](const QString &text, bool) { m_lines.append(text); });
    }
    void cleanup()
    {
        console::setSink({});
        m_cache.reset();
        m_server.reset();
    }

    void brokenRepliesLeaveNoEntry_data()
    {
        QTest::addColumn<TestResponse>("broken");
        QTest::addColumn<QString>("errorType");
        QTest::addColumn<QString>("problem");

        QTest::newRow("206 to a request for the whole file")
            << TestResponse{206, {{"Content-Range", "bytes 0-4/13"}}, picture.left(5)} << "BadResponseError"
            << "status 206";
        QTest::newRow("another 2xx") << TestResponse{203, {}, picture} << "BadResponseError"
                                     << "status 203";
        QTest::newRow("two lengths, the short one first")
            << TestResponse{200, {{"Content-Length", "5"}, {"Content-Length", "13"}}, picture.left(5)}
            << "BadResponseError"
            << "conflicting lengths";
        TestResponse cut{200, {}, picture};
        cut.cutAfter = 5;
        QTest::newRow("body shorter than its length") << cut << "ConnectionError"
                                                      << "/p.png\" failed";
    }
    void brokenRepliesLeaveNoEntry()
    {
        QFETCH(TestResponse, broken);
        QFETCH(QString, errorType);
        QFETCH(QString, problem);
        m_server->route("/p.png", broken);

        const FileCacheResult failed = get(m_server->url("/p.png"));
        QCOMPARE(failed.errorType, errorType);
        QVERIFY2(failed.message.contains(problem), qPrintable(failed.message));
        QCOMPARE(files(), QStringList());
        QCOMPARE(m_cache->storedFile(m_server->url("/p.png")), QString());

        // Mended: the next call asks again and gets the whole file.
        m_server->route("/p.png", plainFile(picture));
        QCOMPARE(readFile(get(m_server->url("/p.png")).path), picture);
        QCOMPARE(m_server->requestCount("/p.png"), 2);
    }

    void reloadRevalidates_data()
    {
        QTest::addColumn<TestResponse>("first");
        QTest::addColumn<TestResponse>("second");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("unchanged: 304")
            << plainFile(picture) << TestResponse{304, {{"ETag", "\"v1\""}}, {}} << 2 << picture;
        QTest::newRow("replaced: 200")
            << plainFile(picture) << plainFile("new picture", "\"v2\"") << 2 << QByteArray("new picture");
        TestResponse immutable = plainFile(picture);
        immutable.headers.append(
            qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600, immutable")));
        QTest::newRow("immutable: not asked")
            << immutable << plainFile("new picture", "\"v2\"") << 1 << picture;
    }
    void reloadRevalidates()
    {
        QFETCH(TestResponse, first);
        QFETCH(TestResponse, second);
        QFETCH(int, requests);
        QFETCH(QByteArray, expected);
        int served = 0;
        m_server->route("/p.png", [&](const TestRequest &) { return served++ == 0 ? first : second; });
        const QString url = m_server->url("/p.png");

        const QString path = get(url).path;
        QCOMPARE(get(url).path, path); // fresh for a day: not asked
        QCOMPARE(m_server->requestCount("/p.png"), 1);

        const FileCacheResult reloaded = get(url, FileCache::Use::Revalidated);
        QCOMPARE(reloaded.errorType, QString());
        QCOMPARE(readFile(reloaded.path), expected);
        QCOMPARE(m_server->requestCount("/p.png"), requests);
        if (requests == 2)
            QCOMPARE(m_server->requests().last().headers.value("if-none-match"), QByteArray("\"v1\""));
    }

    void storedCopyServesWhenTheServerFails_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("served");
        QTest::newRow("connection refused") << "refused" << true;
        QTest::newRow("time-out") << "silent" << true;
        QTest::newRow("503") << "503" << true;
        QTest::newRow("cut off mid-body") << "cut" << true;
        QTest::newRow("404 is an answer") << "404" << false;
    }
    void storedCopyServesWhenTheServerFails()
    {
        QFETCH(QString, failure);
        QFETCH(bool, served);
        m_cache->setTransferTimeout(300ms);
        m_server->route("/p.png", plainFile(picture));
        const QString url = m_server->url("/p.png");
        const QString path = get(url).path;

        if (failure == "refused") {
            m_server.reset();
        } else if (failure == "silent") {
            TestResponse silent;
            silent.neverAnswer = true;
            m_server->route("/p.png", silent);
        } else if (failure == "cut") {
            TestResponse cut = plainFile("new picture", "\"v2\"");
            cut.cutAfter = 3;
            m_server->route("/p.png", cut);
        } else {
            m_server->route("/p.png", TestResponse{failure.toInt(), {}, "error page"});
        }
        m_lines.clear();
        const FileCacheResult result = get(url, FileCache::Use::Revalidated);
        if (served) {
            QCOMPARE(result.errorType, QString());
            QCOMPARE(result.path, path);
            QCOMPARE(readFile(path), picture);
            QCOMPARE(m_lines.size(), 1);
            QVERIFY2(m_lines.first().contains(url) && m_lines.first().endsWith("the stored copy is used"),
                     qPrintable(m_lines.first()));
        } else {
            QCOMPARE(result.errorType, QString("BadResponseError"));
            QCOMPARE(result.status, 404);
        }
    }

    // As root the directory is a read-only bind mount; a test that can make it read-only
    // neither way fails.
    void readOnlyCacheAsksAndServesWhatItHolds_data()
    {
        QTest::addColumn<TestResponse>("answer");
        QTest::addColumn<bool>("served");
        QTest::newRow("304") << TestResponse{304, {{"ETag", "\"v1\""}}, {}} << true;
        QTest::newRow("server down") << TestResponse{503, {}, "down"} << true;
        QTest::newRow("replaced") << plainFile("new picture", "\"v2\"") << false;
    }
    void readOnlyCacheAsksAndServesWhatItHolds()
    {
#if defined(Q_OS_WIN)
        QSKIP("A read-only directory is made by a bind mount or by permissions, which Wine does not enforce");
#endif
        QFETCH(TestResponse, answer);
        QFETCH(bool, served);
        m_server->route("/p.png", plainFile(picture));
        const QString url = m_server->url("/p.png");
        const QString path = get(url).path;
        m_server->route("/p.png", answer);

        m_cache.reset();
        const ReadOnlyDirectory readOnly(directory());
        QVERIFY2(readOnly.error().isEmpty(), qPrintable(readOnly.error()));
        m_cache = std::make_unique<DiskFileCache>(directory());
        const FileCacheResult result = get(url, FileCache::Use::Revalidated);
        QCOMPARE(m_server->requestCount("/p.png"), 2);
        if (served) {
            QCOMPARE(result.errorType, QString());
            QCOMPARE(result.path, path);
            QCOMPARE(readFile(path), picture);
        } else {
            // The OS's reason, and the file the picture was meant for, not a temporary name.
            QCOMPARE(result.errorType, QString("FileCacheError"));
            QVERIFY2(result.message.contains("Read-only file system") ||
                         result.message.contains("Permission denied"),
                     qPrintable(result.message));
            QVERIFY2(result.message.contains(directory()), qPrintable(result.message));
            QVERIFY2(!result.message.contains(".part"), qPrintable(result.message));
        }
    }

    // A full disk is named as the system names it, on the file the picture was meant for.
    void fullDiskNamesTheReasonAndTheFile()
    {
        VANTRA_REQUIRE_SMALL_DISK();
        QVERIFY(QDir().mkpath(directory()));
        const SmallDisk disk(directory(), 64 * 1024);
        QVERIFY2(disk.error().isEmpty(), qPrintable(disk.error()));
        m_server->route("/big.png", plainFile(QByteArray(300'000, 'p')));

        const FileCacheResult failed = get(m_server->url("/big.png"));
        QCOMPARE(failed.errorType, QString("FileCacheError"));
        const QString file = directory() + '/' + CacheEntries::hashOf(m_server->url("/big.png"));
        QVERIFY2(failed.message.contains("writing " + file + " failed: No space left on device"),
                 qPrintable(failed.message));
        QCOMPARE(files(), QStringList());
    }

    void tricklingServerEndsAtTheTimeLimit()
    {
        m_cache->setDownloadTimeLimit(600ms);
        TestResponse trickle{200, {}, QByteArray(10'000, 'p')};
        trickle.chunkSize = 1;
        trickle.chunkIntervalMs = 20;
        m_server->route("/t.png", trickle);

        const FileCacheResult failed = get(m_server->url("/t.png"));
        QCOMPARE(failed.errorType, QString("ConnectionError"));
        QVERIFY2(failed.message.contains("not complete after 600 ms"), qPrintable(failed.message));
        QCOMPARE(files(), QStringList());
    }

    void discardedFileIsDownloadedAgain()
    {
        m_server->route("/p.png", plainFile(picture));
        const QString url = m_server->url("/p.png");
        const QString stored = get(url).path;
        QCOMPARE(m_cache->storedFile(url), stored);

        m_cache->discard(url);
        QCOMPARE(m_cache->storedFile(url), QString());
        QCOMPARE(readFile(get(url, FileCache::Use::Stored).path), picture);
        QCOMPARE(m_server->requestCount("/p.png"), 2);
    }

    void passwordsNeverShown_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("leading space") << " http://shop:s3cret@127.0.0.1/a.png";
        QTest::newRow("port 99999") << "http://shop:s3cret@127.0.0.1:99999/a.png";
        QTest::newRow("encoded") << "http://shop:s3%63ret@127.0.0.1:99999/a.png";
        QTest::newRow("parses") << "http://shop:s3cret@127.0.0.1/a.png";
    }
    void passwordsNeverShown()
    {
        QFETCH(QString, url);
        const FileCacheResult refused = get(url);
        QCOMPARE(refused.errorType, QString("FileCacheError"));
        QVERIFY2(!refused.message.contains("s3cret") && !refused.message.contains("s3%63ret"),
                 qPrintable(refused.message));
        QVERIFY2(refused.message.contains("shop:***@"), qPrintable(refused.message));
    }

private:
    QString directory() const { return m_home.cacheDir() + "/pictures"; }
    QStringList files() const { return QDir(directory()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    FileCacheResult get(const QString &url, FileCache::Use use = FileCache::Use::Fresh)
    {
        return outcome(m_cache->getSingleFile(url, use));
    }

    TemporaryHome m_home;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<DiskFileCache> m_cache;
    QStringList m_lines;
};

QTEST_GUILESS_MAIN(TestCacheFaults)
#include "test_cache_faults.moc"
