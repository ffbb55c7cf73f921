/*
 * Runs DiskFileCache against an HTTP server inside the test and checks what lands on disk. A test
 * sets up routes, asks for a URL through get(), and then compares the returned path, the file's
 * bytes, the directory listing and the number of requests the server saw; that number tells a
 * cache hit from a download. Failures come back as a Result with an error type and message instead
 * of an exception. Building a second DiskFileCache over the same directory stands for a restart of
 * the program, so what it knows must have come from disk. The server has to exist before the cache
 * is asked for anything, and the directory has to be empty when a test begins.
 */
#include "cache/disk_file_cache.h"

#include "core/errors.h"
#include "support/file_cache_call.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace vantra;
using namespace vantra::test;

namespace {

using Result = FileCacheResult;

// A body the client unpacks itself ("Content-Encoding: deflate" is a zlib stream).
QByteArray deflated(const QByteArray &data)
{
    // qCompress() puts four bytes with the unpacked length before the zlib stream. HTTP clients do
    // not expect them, so they are cut off here.
    return qCompress(data).mid(4);
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot of the same name without that ending runs once for each row, fetching the columns by name
// with QFETCH.
class TestDiskFileCache final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows cannot
    // see one another's files, routes or request counts.
    void init()
    {
        // m_home lasts as long as the test object, so files of the previous test would still be
        // there. They have to go before the cache is built, because opening a cache already works
        // on what it finds in the directory.
        QDir(directory()).removeRecursively();
        m_server = std::make_unique<TestHttpServer>();
        m_cache = std::make_unique<DiskFileCache>(directory());
    }
    // Qt Test calls this after each test and each data row, also when a check in the test failed
    // and returned early.
    void cleanup()
    {
        // The cache goes first, so a download still under way is ended by its owner and not by the
        // server disappearing beneath it.
        m_cache.reset();
        m_server.reset();
    }

    // One request has to serve three calls: the miss, a hit in the same cache, and a hit in a new
    // cache that knows the entry only from disk.
    void missDownloadsAndLaterCallsHit()
    {
        m_server->route("/a.png", TestResponse{200, {{"Cache-Control", "max-age=3600"}}, "picture a"});
        const QString url = m_server->url("/a.png");

        const Result first = get(url);
        QCOMPARE(first.errorType, QString());
        QVERIFY(QFileInfo(first.path).isAbsolute());
        QCOMPARE(QFileInfo(first.path).absolutePath(), directory());
        // The file name is the SHA-256 of the URL's UTF-8 bytes as 64 hex digits, without the
        // URL's extension. Changing this rule would make the files already stored unreachable.
        QCOMPARE(QFileInfo(first.path).fileName(),
                 QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(readFile(first.path), QByteArray("picture a"));

        QCOMPARE(get(url).path, first.path);
        // make_unique() finishes before the old pointer is replaced, so for a moment two caches
        // are open over the same directory.
        m_cache = std::make_unique<DiskFileCache>(directory());
        QCOMPARE(get(url).path, first.path);
        QCOMPARE(m_server->requestCount("/a.png"), 1);
    }

    // The cache lives under the user's home, whose name may be in any script.
    void storesUnderDirectoryWithNonLatinName()
    {
        // The name mixes a space, a Latin letter with an umlaut, Chinese characters and a symbol,
        // so a path that went through one 8-bit encoding would lose some of them. This local also
        // hides the member function directory() for the rest of the test.
        const QString directory = m_home.cacheDir() + QStringLiteral("/Bilder \u00fc \u5199\u771f \u2713");
        m_server->route("/a.png", TestResponse{200, {{"Cache-Control", "max-age=3600"}}, "picture a"});
        const QString url = m_server->url("/a.png");
        m_cache = std::make_unique<DiskFileCache>(directory);

        const Result first = get(url);
        QCOMPARE(first.errorType, QString());
        QCOMPARE(QFileInfo(first.path).absolutePath(), directory);
        QCOMPARE(readFile(first.path), QByteArray("picture a"));
        // A second cache has to find the entry again by the same name, so reading the directory
        // must cope with it as well as writing.
        m_cache = std::make_unique<DiskFileCache>(directory);
        QCOMPARE(get(url).path, first.path);
        QCOMPARE(m_server->requestCount("/a.png"), 1);
    }

    // Both rows start from a stored "old picture". A 304 has no body and must leave those bytes in
    // place; a 200 must put its own body there.
    void revalidation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("unchanged") << 304 << QByteArray() << QByteArray("old picture");
        QTest::newRow("changed") << 200 << QByteArray("new picture") << QByteArray("new picture");
    }
    // The first call stores the file, the second asks the server about it with the stored
    // validators, and the third must be a plain hit thanks to the headers of the second answer.
    // The request count therefore goes 1, 2, 2.
    void revalidation()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        const QByteArray lastModified = "Mon, 01 Jan 2024 10:00:00 GMT";
        m_server->route("/p.png", [&](const TestRequest &request) {
            // Header names are looked up in lower case. The first request has no validator yet and
            // gets version 1; one that carries If-None-Match gets the row's answer.
            if (!request.headers.contains("if-none-match"))
                return TestResponse{
                    200,
                    {{"ETag", "\"v1\""}, {"Last-Modified", lastModified}, {"Cache-Control", "no-cache"}},
                    "old picture"};
            // The answer replaces no-cache by an hour's lifetime. If the cache did not take over
            // headers from a 304 as well, the third call would make a third request in the
            // "unchanged" row.
            return TestResponse{status, {{"ETag", "\"v2\""}, {"Cache-Control", "max-age=3600"}}, body};
        });
        const QString url = m_server->url("/p.png");

        const QString path = get(url).path;
        // no-cache allows storing but demands a question before each use, so this call goes to the
        // server. The path stays the same whether or not the content changed.
        QCOMPARE(get(url).path, path);
        QCOMPARE(m_server->requestCount("/p.png"), 2);
        const TestRequest &revalidation = m_server->requests().last();
        // The ETag goes back with its quotes, exactly as it was received, and the date as the same
        // text. A date parsed and written anew could differ from what the server compares.
        QCOMPARE(revalidation.headers.value("if-none-match"), QByteArray("\"v1\""));
        QCOMPARE(revalidation.headers.value("if-modified-since"), lastModified);
        QCOMPARE(readFile(path), expected);

        // The answer made the entry fresh for an hour.
        QCOMPARE(get(url).path, path);
        QCOMPARE(m_server->requestCount("/p.png"), 2);
    }

    // A decode may be reading the stored file when its new version arrives. Windows replaces no
    // open file: the new one goes into place once the reader is done.
    void changedFileReplacesOneBeingRead()
    {
        m_server->route("/p.png", [](const TestRequest &request) {
            if (!request.headers.contains("if-none-match"))
                return TestResponse{200, {{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}}, "old picture"};
            // This reply has a 200 status although the client sent a validator, so the cache has
            // to replace the file that the reader still holds open.
            return TestResponse{200, {{"ETag", "\"v2\""}}, "new picture"};
        });
        const QString url = m_server->url("/p.png");
        const QString path = get(url).path;
        QFile reader(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        // The timer fires while get() below is waiting. With the reader as its context object, it
        // is dropped if the reader is destroyed first, so the captured reference is not used after
        // its end.
        QTimer::singleShot(300, &reader, [&reader] { reader.close(); });

        const Result changed = get(url);
        QCOMPARE(changed.errorType, QString());
        QCOMPARE(changed.path, path);
        QCOMPARE(readFile(path), QByteArray("new picture"));
    }

    // Each row sends at most one header and says whether a second call made right afterwards may
    // be answered from disk.
    void freshness_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("fresh");
        // The dates lie a day or more from now, so the time the tests take cannot turn a fresh row
        // stale.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::newRow("no header") << QByteArray() << QByteArray() << false;
        // Without an explicit lifetime, one is estimated from the file's age. The row relies only
        // on a file unchanged for ten days getting more than the moment between two calls.
        QTest::newRow("modified ten days ago")
            << QByteArray("Last-Modified") << httpDate(now.addDays(-10)) << true;
        QTest::newRow("Last-Modified unreadable")
            << QByteArray("Last-Modified") << QByteArray("yesterday") << false;
        QTest::newRow("max-age=3600")
            << QByteArray("Cache-Control") << QByteArray("public, max-age=3600") << true;
        QTest::newRow("max-age=0") << QByteArray("Cache-Control") << QByteArray("max-age=0") << false;
        QTest::newRow("no-cache") << QByteArray("Cache-Control") << QByteArray("no-cache") << false;
        // Even with no-store the caller gets a path to a readable file; what is ruled out is using
        // it again without a request.
        QTest::newRow("no-store") << QByteArray("Cache-Control") << QByteArray("no-store") << false;
        QTest::newRow("Expires ahead") << QByteArray("Expires") << httpDate(now.addDays(1)) << true;
        QTest::newRow("Expires past") << QByteArray("Expires") << httpDate(now.addDays(-1)) << false;
        // "0" is no valid date. It has to count as already expired, not as a missing header or an
        // unlimited lifetime.
        QTest::newRow("Expires unreadable") << QByteArray("Expires") << QByteArray("0") << false;
    }
    void freshness()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(bool, fresh);
        TestResponse response{200, {}, "picture"};
        // The row without a header must send none at all, as an empty name would not make a valid
        // header line.
        if (!header.isEmpty())
            response.headers.append({header, value});
        m_server->route("/f.png", response);

        const QString path = get(m_server->url("/f.png")).path;
        QCOMPARE(readFile(path), QByteArray("picture"));
        QCOMPARE(get(m_server->url("/f.png")).path, path);
        // The route answers 200 whatever the request says, so a stale entry costs exactly one more
        // request: 2 in all against 1 for a fresh one.
        QCOMPARE(m_server->requestCount("/f.png"), fresh ? 1 : 2);
    }

    void interruptedDownloadLeavesNothing()
    {
        const QByteArray picture(100'000, 'p');
        TestResponse cut{200, {}, picture};
        // The reply breaks off far short of its 100,000 bytes, so the client sees a lost
        // connection in the middle of the body.
        cut.cutAfter = 1000;
        m_server->route("/i.png", cut);

        const Result failed = get(m_server->url("/i.png"));
        QCOMPARE(failed.errorType, QString("ConnectionError"));
        QVERIFY(failed.message.contains(m_server->url("/i.png")));
        // Neither a data file, nor metadata, nor a temporary file may remain, since a later call
        // could take a partial picture for a whole one.
        QCOMPARE(files(), QStringList());

        m_server->route("/i.png", TestResponse{200, {}, picture});
        QCOMPARE(readFile(get(m_server->url("/i.png")).path), picture);
        // The failure is not remembered: the same cache asks again at once, which makes one cut
        // and one complete request.
        QCOMPARE(m_server->requestCount("/i.png"), 2);
    }

    void errorStatusLeavesNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    // An error page has a body like any picture. It must not be stored, or later calls would hand
    // it out as the file.
    void errorStatusLeavesNothing()
    {
        QFETCH(int, status);
        m_server->route("/e.png", TestResponse{status, {}, "error page"});

        const Result failed = get(m_server->url("/e.png"));
        QCOMPARE(failed.errorType, QString("BadResponseError"));
        QCOMPARE(failed.status, status);
        QVERIFY(failed.message.contains(m_server->url("/e.png")));
        QCOMPARE(files(), QStringList());
    }

    // Route /hop/N points to /hop/N-1 and /hop/0 holds the file, so the number in the path is the
    // number of redirects to follow. Five are accepted, the sixth is too many.
    void redirects_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("followed");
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
        // The file that /to-file points to really exists and can be read, so the refusal must come
        // from the redirect's target scheme and not from a missing file.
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
            // A redirect that is not followed is reported with its own status, 302, and with the
            // URL the caller asked for, not the one where the chain stopped.
            QCOMPARE(result.status, 302);
            QVERIFY(result.message.contains(m_server->url(QString::fromLatin1(path))));
            QCOMPARE(files(), QStringList());
        }
    }

    // The second column is the part of the message that names the cause: the scheme in quotes, or
    // what the URL lacks.
    void refusesUrlsOtherThanHttp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("problem");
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
        QVERIFY2(refused.message.contains('"' + url + '"'), qPrintable(refused.message));
        // The refusal has to come before any network or disk work, so the server sees nothing and
        // the directory stays empty.
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(files(), QStringList());
    }

    void damagedEntryDownloadedAgain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("data truncated") << "truncate data";
        QTest::newRow("data deleted") << "delete data";
        QTest::newRow("metadata deleted") << "delete metadata";
        QTest::newRow("metadata garbled") << "garble metadata";
    }
    // Whichever half of an entry is damaged, the data file or its .meta file, the next call has to
    // replace both by one new download under the same path.
    void damagedEntryDownloadedAgain()
    {
        QFETCH(QString, damage);
        m_server->route("/d.png", TestResponse{200, {}, "whole picture"});
        const QString path = get(m_server->url("/d.png")).path;

        // Cut to 5 of its 13 bytes, the file reads "whole": still there and readable, so only a
        // comparison with the recorded entry can show the damage.
        if (damage == "truncate data")
            QVERIFY(QFile::resize(path, 5));
        else if (damage == "delete data")
            QVERIFY(QFile::remove(path));
        else if (damage == "delete metadata")
            QVERIFY(QFile::remove(path + ".meta"));
        else {
            // What is written is the start of a JSON object that never ends, as an interrupted
            // write could leave it.
            QFile metadata(path + ".meta");
            QVERIFY(metadata.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    metadata.write("{\"url\":") > 0);
        }

        QCOMPARE(get(m_server->url("/d.png")).path, path);
        QCOMPARE(readFile(path), QByteArray("whole picture"));
        QCOMPARE(m_server->requestCount("/d.png"), 2);
    }

    void leftoversRemovedOnOpen()
    {
        m_server->route("/kept.png", TestResponse{200, {{"Cache-Control", "max-age=3600"}}, "kept"});
        const QString kept = get(m_server->url("/kept.png")).path;
        // The name has 64 characters from the hex digits, so it looks like a real entry. Its
        // metadata file exists too but holds no metadata, so the pair cannot be tied to a URL.
        const QString orphan = directory() + '/' + QString(64, 'a');
        for (const QString &name : {kept + ".x1Y2z3.part", orphan, orphan + ".meta"}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("left over") > 0);
        }

        m_cache = std::make_unique<DiskFileCache>(directory());
        const QString name = QFileInfo(kept).fileName();
        // The listing is sorted by name, so the data file comes before its own name with .meta
        // added.
        QCOMPARE(files(), QStringList({name, name + ".meta"}));
        QCOMPARE(get(m_server->url("/kept.png")).path, kept);
        QCOMPARE(m_server->requestCount("/kept.png"), 1);
    }

    // Both tasks start running when they are created, so the second call arrives while the first
    // is still waiting. The reply has no lifetime, so a second call that did not join the download
    // would show up as a second request.
    void concurrentCallsShareOneDownload()
    {
        m_server->route("/c.png", TestResponse{200, {}, "shared"});
        QCoro::Task<QString> first = m_cache->getSingleFile(m_server->url("/c.png"));
        QCoro::Task<QString> second = m_cache->getSingleFile(m_server->url("/c.png"));

        // A task can be moved but not copied, and outcome() takes it over to wait for its end.
        const Result a = outcome(std::move(first));
        const Result b = outcome(std::move(second));
        QCOMPARE(a.errorType, QString());
        QCOMPARE(b.path, a.path);
        QCOMPARE(readFile(a.path), QByteArray("shared"));
        QCOMPARE(m_server->requestCount("/c.png"), 1);
    }

    // The limit is inclusive and counts unpacked bytes: 10,000 pass and 10,001 do not. A million
    // equal bytes pack to far less than 10,000, so the last row fails only if the size is watched
    // while unpacking.
    void fileSizeLimit_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at the limit") << QByteArray(10'000, 'x') << false << true;
        QTest::newRow("declared over") << QByteArray(10'001, 'x') << false << false;
        QTest::newRow("compressed at the limit") << QByteArray(10'000, 'z') << true << true;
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
        // The literal is split because a hex escape takes every hex digit after it, and the f of
        // "ftyp" is one. The length is given because the leading zero bytes would otherwise end
        // the string at once.
        const QByteArray mp4("\0\0\0\x18"
                             "ftypisom",
                             12);
        const QByteArray webm("\x1A\x45\xDF\xA3", 4);
        // The body is no real video here, so the content type alone lifts the limit from 10,000 to
        // 50,000 bytes.
        QTest::newRow("video/mp4") << QByteArray("video/mp4") << QByteArray("x") << 40'000 << true << true;
        QTest::newRow("video over its limit") << QByteArray("video/webm") << webm << 50'001 << false << false;
        QTest::newRow("octet-stream MP4")
            << QByteArray("application/octet-stream") << mp4 << 40'000 << true << true;
        QTest::newRow("no type, WebM") << QByteArray() << webm << 40'000 << true << true;
        // At 100 bytes no limit matters, but the entry must still be remembered as a video.
        QTest::newRow("no type, small MP4") << QByteArray() << mp4 << 100 << true << true;
        QTest::newRow("picture") << QByteArray("image/png") << QByteArray("png") << 10'000 << true << false;
        // A type that does say something wins over the first bytes: as an image this body is held
        // to 10,000 bytes and refused.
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
        // The head is padded to exactly the row's size: the 12 MP4 bytes get 39,988 more to make
        // 40,000. The size must not be smaller than the head.
        const QByteArray body = head + QByteArray(size - head.size(), 'v');
        m_server->route("/media", TestResponse{200, headers, body});
        const QString url = m_server->url("/media");

        const Result result = get(url);
        QCOMPARE(result.errorType, accepted ? QString() : QString("FileCacheError"));
        if (accepted)
            QCOMPARE(readFile(result.path), body);
        // A refused file leaves no entry, so its URL does not count as a video even if its type
        // said so.
        QCOMPARE(m_cache->isVideo(url), video);
        m_cache = std::make_unique<DiskFileCache>(directory());
        QCOMPARE(m_cache->isVideo(url), video);
    }

    // The test clock decides when each file was last used. The file stored first survives because
    // it was used again later, so eviction goes by last use and not by age.
    void evictionBySizeKeepsRecentlyUsed()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QDateTime clock = now;
        // The cache asks the lambda for the time, so assigning to clock moves the cache's time
        // without waiting.
        m_cache->setClock([&clock] { return clock; });
        // Two bodies of 1000 bytes fit with room for metadata, a third makes at least 3000 and
        // forces one out.
        m_cache->setTotalSizeLimit(2500);
        for (const QByteArray path : {"/a", "/b", "/c"})
            m_server->route(
                path, TestResponse{200, {{"Cache-Control", "max-age=3600"}}, QByteArray(1000, path[1])});

        clock = now.addSecs(-3 * 3600);
        const QString a = get(m_server->url("/a")).path;
        clock = now.addSecs(-2 * 3600);
        const QString b = get(m_server->url("/b")).path;
        clock = now.addSecs(-90 * 60);
        QCOMPARE(get(m_server->url("/a")).path, a);
        clock = now;
        // When /c arrives, /b was last used 120 minutes ago and /a 90 minutes ago, so /b goes, and
        // the roughly 2000 bytes left are within the limit.
        const QString c = get(m_server->url("/c")).path;
        QVERIFY(!QFile::exists(b));
        QVERIFY(QFile::exists(a));
        QVERIFY(QFile::exists(c));

        // Over the limit, but what was used within the hour stays.
        m_cache->setTotalSizeLimit(500);
        // Setting the limit evicts at once, without a further download. /a, unused for 90 minutes,
        // goes; /c stays although its 1000 bytes alone are twice the limit.
        const QString name = QFileInfo(c).fileName();
        QCOMPARE(files(), QStringList({name, name + ".meta"}));
        QCOMPARE(get(m_server->url("/c")).path, c);
        QCOMPARE(m_server->requestCount("/c"), 1);
    }

    // The clean-up at start waits for the URLs a campaign still names: those stay, however long
    // unused; of the rest, what went unused for 30 days goes.
    void entriesUnusedForThirtyDaysRemovedUnlessKept()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // /old and /kept are both last used 31 days ago and differ only in being named to keep();
        // /recent, at 29 days, is just inside the 30.
        QDateTime clock = now.addDays(-31);
        m_cache->setClock([&clock] { return clock; });
        m_server->route("/old", TestResponse{200, {}, "old"});
        m_server->route("/kept", TestResponse{200, {}, "kept"});
        m_server->route("/recent", TestResponse{200, {}, "recent"});
        const QString old = get(m_server->url("/old")).path;
        const QString kept = get(m_server->url("/kept")).path;
        clock = now.addDays(-29);
        const QString recent = get(m_server->url("/recent")).path;

        m_cache = std::make_unique<DiskFileCache>(directory());
        // Opening alone must not remove unused entries, since the cache does not yet know which
        // URLs are still needed.
        QVERIFY(QFile::exists(old));
        // The list may name URLs that were never stored and strings that are no URLs; neither may
        // stop the clean-up.
        m_cache->keep({m_server->url("/kept"), m_server->url("/gone"), "not a URL"});
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(kept));
        QVERIFY(QFile::exists(recent));
        QCOMPARE(m_cache->storedFile(m_server->url("/kept")), kept);
    }

    void silentServerTimesOut()
    {
        // A short limit keeps the test quick; it has to be set before the call whose transfer it
        // should bound.
        m_cache->setTransferTimeout(std::chrono::milliseconds(200));
        TestResponse silent;
        silent.neverAnswer = true;
        m_server->route("/silent.png", silent);

        const Result failed = get(m_server->url("/silent.png"));
        QCOMPARE(failed.errorType, QString("ConnectionError"));
        QVERIFY(failed.message.contains(m_server->url("/silent.png")));
        QCOMPARE(files(), QStringList());
    }

    void unusableDirectoryFails()
    {
        // A plain file takes the place of the parent directory, so the cache's own directory
        // cannot be created. Building the cache still succeeds, and the error is reported by the
        // call that needs to store something.
        const QString blocked = m_home.path() + "/blocked";
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_server->route("/u.png", TestResponse{200, {}, "picture"});
        m_cache = std::make_unique<DiskFileCache>(blocked + "/pictures");

        const Result failed = get(m_server->url("/u.png"));
        QCOMPARE(failed.errorType, QString("FileCacheError"));
        QVERIFY(failed.message.contains(m_server->url("/u.png")));
    }

    void destroyedWhileDownloading()
    {
        TestResponse silent;
        silent.neverAnswer = true;
        m_server->route("/slow.png", silent);
        m_server->route("/fast.png", TestResponse{200, {}, "fast"});

        QCoro::Task<QString> slow = m_cache->getSingleFile(m_server->url("/slow.png"));
        // A complete second download runs while the first hangs. It shows that one silent server
        // reply does not hold up others, and gives the slow request time to get under way.
        QCOMPARE(readFile(get(m_server->url("/fast.png")).path), QByteArray("fast"));
        QVERIFY(!slow.isReady());

        m_cache.reset();
        QTRY_VERIFY(slow.isReady()); // the download ends as a failure rather than never
        const Result closed = outcome(std::move(slow));
        QCOMPARE(closed.errorType, QString("CancelledError")); // only the program's end closes it
        QVERIFY2(closed.message.contains("closed while downloading"), qPrintable(closed.message));
        m_cache = std::make_unique<DiskFileCache>(directory());
        // The finished /fast.png entry rightly remains, so only temporary files are looked for,
        // not an empty directory.
        QCOMPARE(files().filter(".part"), QStringList());
    }

    // A 304 for a copy damaged meanwhile is followed by a plain download; the cache closing during
    // that one ends both, and the finished 304 reply is deleted once (twice crashed, or under
    // AddressSanitizer failed as a double free).
    void closedWhileDownloadingAgainAfterA304()
    {
        TestResponse silent;
        silent.neverAnswer = true;
        int plainRequests = 0;
        // The counter is captured by reference because the test waits on it; it counts only
        // requests without a validator.
        m_server->route("/p.png", [&plainRequests, silent](const TestRequest &request) {
            if (request.headers.contains("if-none-match"))
                return TestResponse{304, {{"ETag", "\"p1\""}}, {}};
            // The first plain request stores the picture, the second hangs, which holds the cache
            // in the download that follows the 304.
            return ++plainRequests == 1 ? TestResponse{200, {{"ETag", "\"p1\""}}, "picture"} : silent;
        });
        const QString url = m_server->url("/p.png");
        const QString path = get(url).path;
        QCOMPARE(readFile(path), QByteArray("picture"));

        // Without a lifetime the stored copy is asked about; it is cut short before the answer comes.
        QCoro::Task<QString> asking = m_cache->getSingleFile(url);
        // The event loop has not run since the call, so the 304 cannot have been handled yet. When
        // it is, 3 of the 7 bytes are left and the stored copy can no longer be used.
        QVERIFY(QFile::resize(path, 3));
        QTRY_COMPARE(plainRequests, 2); // the download after the 304
        m_cache.reset();
        QTRY_VERIFY(asking.isReady());
        const Result closed = outcome(std::move(asking));
        QCOMPARE(closed.errorType, QString("CancelledError"));
        QVERIFY2(closed.message.contains("closed while downloading"), qPrintable(closed.message));
    }

private:
    QString directory() const { return m_home.cacheDir() + "/pictures"; }
    // Hidden files are listed too, so a leftover beginning with a dot would be noticed. A
    // directory that does not exist gives an empty list, which the checks for "nothing stored"
    // accept.
    QStringList files() const { return QDir(directory()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // Waits for the call to end. On success path is set and errorType is empty; otherwise
    // errorType holds the name of the exception's class.
    Result get(const QString &url) { return outcome(m_cache->getSingleFile(url)); }

    // Members are destroyed in reverse order, so the home declared first outlives the server and
    // the cache that use it.
    TemporaryHome m_home;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<DiskFileCache> m_cache;
};

QTEST_GUILESS_MAIN(TestDiskFileCache)
#include "test_disk_file_cache.moc"
