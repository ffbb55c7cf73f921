/*
 * Checks when a DiskFileCache answers from its stored copy and when it goes back to the server,
 * told apart by counting requests. The tests download a file once, then change something, such as
 * the server's reply or the files on disk, and ask for the same URL again. Route handlers tell a
 * first download from a question about a stored copy by the If-None-Match header. Since the path
 * depends on the URL alone, it stays the same through these changes, and the contents show which
 * version is in place.
 */
#include "cache/disk_file_cache.h"

#include "disk_file_cache_fixture.h"

#include <QTest>

using namespace vantra;
using namespace vantra::test;

// When a stored copy is fresh, how it is asked about again, and what replaces a changed or damaged one.
class TestDiskFileCacheRevalidation final : public DiskFileCacheFixture
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void revalidation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // A 304 comes without a body, so the old bytes must stay; a 200 brings new bytes, which
        // take their place under the same path.
        QTest::newRow("unchanged") << 304 << QByteArray() << QByteArray("old picture");
        QTest::newRow("changed") << 200 << QByteArray("new picture") << QByteArray("new picture");
    }

    void revalidation()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        const QByteArray lastModified = "Mon, 01 Jan 2024 10:00:00 GMT";
        m_server->route("/p.png", [&](const TestRequest &request) {
            if (!request.headers.contains("if-none-match"))
                return TestResponse{
                    // With no-cache a copy may be stored but must be asked about before it is
                    // used, which forces the second get() to send the validators.
                    200,
                    {{"ETag", "\"v1\""}, {"Last-Modified", lastModified}, {"Cache-Control", "no-cache"}},
                    "old picture"};
            // Both rows answer with a lifetime, so the 304 has to update the stored headers as
            // well, although it leaves the file alone.
            return TestResponse{status, {{"ETag", "\"v2\""}, {"Cache-Control", "max-age=3600"}}, body};
        });
        const QString url = m_server->url("/p.png");

        const QString path = get(url).path;
        QCOMPARE(get(url).path, path);
        QCOMPARE(m_server->requestCount("/p.png"), 2);
        const TestRequest &revalidation = m_server->requests().last();
        // The ETag goes back exactly as received, with its quotation marks, which are part of the
        // value.
        QCOMPARE(revalidation.headers.value("if-none-match"), QByteArray("\"v1\""));
        QCOMPARE(revalidation.headers.value("if-modified-since"), lastModified);
        QCOMPARE(readFile(path), expected);

        // The answer made the entry fresh for an hour.
        QCOMPARE(get(url).path, path);
        // The count stays at 2, so the third call used the new max-age and no longer the no-cache
        // of the first reply.
        QCOMPARE(m_server->requestCount("/p.png"), 2);
    }

    // A decode may be reading the stored file when its new version arrives. Windows replaces no
    // open file: the new one goes into place once the reader is done.
    void changedFileReplacesOneBeingRead()
    {
        m_server->route("/p.png", [](const TestRequest &request) {
            if (!request.headers.contains("if-none-match"))
                return TestResponse{200, {{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}}, "old picture"};
            // The question is answered with 200 and a new ETag, so the cache has a body to put in
            // place while the old file is open.
            return TestResponse{200, {{"ETag", "\"v2\""}}, "new picture"};
        });
        const QString url = m_server->url("/p.png");
        const QString path = get(url).path;
        QFile reader(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        // The timer can fire only while get() below runs the event loop, so a cache that waits for
        // the reader must not block the thread. With the reader as context object, the timer is
        // dropped if the test returns early and destroys it.
        QTimer::singleShot(300, &reader, [&reader] { reader.close(); });

        const Result changed = get(url);
        QCOMPARE(changed.errorType, QString());
        QCOMPARE(changed.path, path);
        QCOMPARE(readFile(path), QByteArray("new picture"));
    }

    void freshness_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("fresh");
        // The offsets from this moment are whole days, so the time the test takes cannot turn a
        // fresh row stale.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::newRow("no header") << QByteArray() << QByteArray() << false;
        // HTTP lets a cache guess a lifetime from the time since the last change, commonly a tenth
        // of it; for ten days that would be one day.
        QTest::newRow("modified ten days ago")
            << QByteArray("Last-Modified") << httpDate(now.addDays(-10)) << true;
        // A date that cannot be read gives no age to guess from, so the row behaves like the one
        // without a header.
        QTest::newRow("Last-Modified unreadable")
            << QByteArray("Last-Modified") << QByteArray("yesterday") << false;
        QTest::newRow("max-age=3600")
            << QByteArray("Cache-Control") << QByteArray("public, max-age=3600") << true;
        QTest::newRow("max-age=0") << QByteArray("Cache-Control") << QByteArray("max-age=0") << false;
        QTest::newRow("no-cache") << QByteArray("Cache-Control") << QByteArray("no-cache") << false;
        // Even this reply is written to disk, since the test reads the file by its path; it is
        // merely never fresh.
        QTest::newRow("no-store") << QByteArray("Cache-Control") << QByteArray("no-store") << false;
        QTest::newRow("Expires ahead") << QByteArray("Expires") << httpDate(now.addDays(1)) << true;
        QTest::newRow("Expires past") << QByteArray("Expires") << httpDate(now.addDays(-1)) << false;
        // HTTP has an invalid Expires value, "0" in particular, count as already past.
        QTest::newRow("Expires unreadable") << QByteArray("Expires") << QByteArray("0") << false;
    }

    void freshness()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(bool, fresh);
        TestResponse response{200, {}, "picture"};
        if (!header.isEmpty())
            response.headers.append({header, value});
        m_server->route("/f.png", response);

        const QString path = get(m_server->url("/f.png")).path;
        QCOMPARE(readFile(path), QByteArray("picture"));
        QCOMPARE(get(m_server->url("/f.png")).path, path);
        // A fresh copy answers the second call by itself, which leaves 1 request; a stale one
        // costs a second request, though the path and the picture stay the same.
        QCOMPARE(m_server->requestCount("/f.png"), fresh ? 1 : 2);
    }

    void damagedEntryDownloadedAgain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("data truncated") << "truncate data";
        QTest::newRow("data deleted") << "delete data";
        QTest::newRow("metadata deleted") << "delete metadata";
        QTest::newRow("metadata garbled") << "garble metadata";
    }

    void damagedEntryDownloadedAgain()
    {
        QFETCH(QString, damage);
        // The reply has neither a lifetime nor a validator, so the next call can only fetch the
        // whole body again.
        m_server->route("/d.png", TestResponse{200, {}, "whole picture"});
        const QString path = get(m_server->url("/d.png")).path;

        if (damage == "truncate data")
            QVERIFY(QFile::resize(path, 5));
        else if (damage == "delete data")
            QVERIFY(QFile::remove(path));
        else if (damage == "delete metadata")
            QVERIFY(QFile::remove(path + ".meta"));
        else {
            // The metadata ends in the middle of a JSON object and cannot be parsed. The picture
            // beside it is intact, yet the entry still has to be replaced.
            QFile metadata(path + ".meta");
            QVERIFY(metadata.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    metadata.write("{\"url\":") > 0);
        }

        QCOMPARE(get(m_server->url("/d.png")).path, path);
        // The contents matter most for the truncated row: the file was cut from 13 bytes to the 5
        // of "whole".
        QCOMPARE(readFile(path), QByteArray("whole picture"));
        QCOMPARE(m_server->requestCount("/d.png"), 2);
    }

    // A 304 for a copy damaged meanwhile is followed by a plain download; the cache closing during
    // that one ends both, and the finished 304 reply is deleted once (twice crashed, or under
    // AddressSanitizer failed as a double free).
    void closedWhileDownloadingAgainAfterA304()
    {
        TestResponse silent;
        silent.neverAnswer = true;
        // Counts only requests without If-None-Match: the first gets the picture, the second is
        // never answered. The question in between gets its 304 and is not counted.
        int plainRequests = 0;
        m_server->route("/p.png", [&plainRequests, silent](const TestRequest &request) {
            if (request.headers.contains("if-none-match"))
                return TestResponse{304, {{"ETag", "\"p1\""}}, {}};
            return ++plainRequests == 1 ? TestResponse{200, {{"ETag", "\"p1\""}}, "picture"} : silent;
        });
        const QString url = m_server->url("/p.png");
        const QString path = get(url).path;
        QCOMPARE(readFile(path), QByteArray("picture"));

        // Without a lifetime the stored copy is asked about; it is cut short before the answer comes.
        QCoro::Task<QString> asking = m_cache->getSingleFile(url);
        // The call above has already run up to its first wait, when all 7 bytes were there. The
        // event loop has not run since, so the 304 is handled only after the cut to 3.
        QVERIFY(QFile::resize(path, 3));
        // Closing the cache earlier would interrupt the question instead. The second plain request
        // proves that the 304 has been handled and the new download is waiting.
        QTRY_COMPARE(plainRequests, 2); // the download after the 304
        m_cache.reset();
        QTRY_VERIFY(asking.isReady());
        const Result closed = outcome(std::move(asking));
        QCOMPARE(closed.errorType, QString("CancelledError"));
        QVERIFY2(closed.message.contains("closed while downloading"), qPrintable(closed.message));
    }
};

QTEST_GUILESS_MAIN(TestDiskFileCacheRevalidation)
#include "test_disk_file_cache_revalidation.moc"
