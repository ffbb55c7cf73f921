// What the program does when a picture of the campaign cannot be had or cannot be shown: a
// download that fails fails the load (the pictures on show stay, the cache keeps no part of the
// failed file), a URL the program must not fetch is refused without a request, and a file that
// arrives whole but cannot be decoded shows the error icon in its turn.

#include "platform/api/image_view.h"
#include "cache/disk_file_cache.h"
#include "platform/qt/qt_http_client.h"
#include "core/application_identity.h"
#include "slideshow/customer_facing_display.h"
#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace vantra;
using namespace vantra::test;
using namespace std::chrono_literals;

namespace {

// A PNG that barely compresses, so that its size on the wire is what the test needs.
QByteArray noisyPng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void appendBigEndian(QByteArray &bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk;
    appendBigEndian(chunk, quint32(data.size()));
    chunk += type + data;
    appendBigEndian(chunk, crc32(type + data));
    return chunk;
}

// A well-formed PNG whose header claims 100,000 × 100,000 pixels (40 GB decoded).
QByteArray pngBomb()
{
    QByteArray header;
    appendBigEndian(header, 100'000);
    appendBigEndian(header, 100'000);
    header += QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", qCompress(QByteArray(1024, '\0')).mid(4)) + pngChunk("IEND", {});
}

// A real JPEG whose frame header is changed to claim 60,000 × 60,000 pixels.
QByteArray jpegBomb()
{
    QByteArray jpeg = encodedPicture(Qt::blue, "JPEG");
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    if (frame < 0)
        return {};
    // marker (2), length (2), precision (1), height (2), width (2)
    jpeg[frame + 5] = jpeg[frame + 7] = char(0xea);
    jpeg[frame + 6] = jpeg[frame + 8] = char(0x60);
    return jpeg;
}

TestResponse served(const QByteArray &body, const QByteArray &type = "image/png")
{
    return {200, {{"Content-Type", type}, {"Cache-Control", "max-age=3600"}}, body};
}

// The body sent chunked, its first half as one whole chunk; then the server closes the connection,
// without the last chunk that would end the body.
TestResponse chunkedClosedAfterHalf(const QByteArray &body)
{
    const QByteArray half = body.left(body.size() / 2);
    TestResponse response = served(QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n");
    response.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    response.noContentLength = true;
    return response;
}

} // namespace

class TestPictureFaults final : public QObject
{
    Q_OBJECT

    TemporaryHome m_home;

    std::unique_ptr<test::SlideshowParts> m_parts = std::make_unique<test::SlideshowParts>();
    std::unique_ptr<TestHttpServer> m_server;
    DiskFileCache *m_cache = nullptr; // owned by the services

    QString cacheDir() const { return m_home.cacheDir() + "/pictures"; }
    QString url(const char *path) const { return m_server->url(QString::fromLatin1(path)); }
    QString withServer(QString text) const { return text.replace("BASE", m_server->baseUrl()); }

    void serveCampaign(const QStringList &urls)
    {
        m_server->route("/api/campaigns/current", TestResponse::json(campaignJson(urls)));
    }

    // A screen showing a and b, both decoded, with both files in the cache.
    test::Slideshow showTwoPictures()
    {
        serveCampaign({url("/a.png"), url("/b.png")});
        auto display = makeDisplay(*m_parts);
        if (!QTest::qWaitFor([&] { return display->imageViews().size() == 2; }, 5000))
            return nullptr;
        for (ImageView *view : display->imageViews()) {
            if (!QTest::qWaitFor([&] { return view->status() == ImageView::Status::Ready; }, 5000))
                return nullptr;
        }
        return display;
    }

private slots:
    void initTestCase()
    {
        CustomerFacingDisplay::setRotationPeriod(100ms);
        QtHttpClient::setTransferTimeout(2s);
    }

    void init()
    {
        QDir(cacheDir()).removeRecursively();
        m_server = std::make_unique<TestHttpServer>();
        m_server->route("/a.png", pictureResponse(Qt::red));
        m_server->route("/b.png", pictureResponse(Qt::green));
        pointSettingsAt(m_home, m_server->port());
        auto cache = std::make_unique<DiskFileCache>(cacheDir());
        cache->setTransferTimeout(300ms);
        m_cache = cache.get();
        m_parts = std::make_unique<test::SlideshowParts>(std::move(cache));
    }

    void failedDownloadKeepsWhatIsShown_data()
    {
        QTest::addColumn<QString>("picture");     // BASE stands for the server
        QTest::addColumn<TestResponse>("served"); // at the picture's path
        QTest::addColumn<qint64>("sizeLimit");    // 0: the cache's default
        QTest::addColumn<QString>("error");

        const QString x = "BASE/x.png";
        TestResponse cut = served(noisyPng(300));
        cut.chunkSize = 32 * 1024;
        cut.chunkIntervalMs = 10;
        cut.cutAfter = cut.body.size() / 2;
        QTest::newRow("cut off mid-stream")
            << x << cut << qint64(0) << "failed: the server closed the connection after ";
        const QByteArray picture = noisyPng(600);
        QTest::newRow("chunked, closed after half")
            << x << chunkedClosedAfterHalf(picture) << qint64(0)
            << QString("failed: the server closed the connection after %1 bytes").arg(picture.size() / 2);
        TestResponse silent;
        silent.neverAnswer = true;
        QTest::newRow("never answers") << x << silent << qint64(0) << "no data for 300 ms";
        QTest::newRow("larger than the size limit")
            << x << served(noisyPng(150)) << qint64(20'000) << "larger than the limit of 20000 bytes";
        TestResponse bomb = served(qCompress(QByteArray(64 << 20, '\0')).mid(4));
        bomb.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        QTest::newRow("compression bomb") << x << bomb << qint64(0) << "cannot be unpacked";
        TestResponse notGzip = served(noisyPng(600));
        notGzip.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        QTest::newRow("gzip label on plain bytes")
            << x << notGzip << qint64(0)
            << "failed: the reply says it is gzip-compressed but it cannot be unpacked";
        QTest::newRow("404, with %2F in the URL")
            << "BASE/x%2F1.png" << TestResponse{404, {}, "gone"} << qint64(0)
            << "Downloading \"BASE/x%2F1.png\" failed with HTTP status 404";
        QTest::newRow("redirect to a URL with credentials")
            << x << TestResponse::redirect("http://shop:secret@127.0.0.1:PORT/elsewhere.png") << qint64(0)
            << "\"http://shop:***@127.0.0.1:PORT/elsewhere.png\" that is not followed: it carries a user "
               "name or "
               "password";
        QTest::newRow("user and password")
            << "http://shop:secret@127.0.0.1:PORT/x.png" << TestResponse() << qint64(0)
            << "\"http://shop:***@127.0.0.1:PORT/x.png\" into the file cache: it "
               "carries a user name or password";
        QTest::newRow("user name only") << "http://shop@127.0.0.1:PORT/x.png" << TestResponse() << qint64(0)
                                        << "carries a user name or password";
        QTest::newRow("file URL") << "file:///etc/passwd" << TestResponse() << qint64(0)
                                  << "the scheme \"file\" is not allowed";
        QTest::newRow("data URL") << "data:image/png;base64,iVBORw0KGgo=" << TestResponse() << qint64(0)
                                  << "the scheme \"data\" is not allowed";
        QTest::newRow("ftp URL") << "ftp://127.0.0.1:PORT/x.png" << TestResponse() << qint64(0)
                                 << "the scheme \"ftp\" is not allowed";
    }
    void failedDownloadKeepsWhatIsShown()
    {
        QFETCH(QString, picture);
        QFETCH(TestResponse, served);
        QFETCH(qint64, sizeLimit);
        QFETCH(QString, error);
        const QByteArray port = QByteArray::number(m_server->port());
        picture = withServer(picture).replace("PORT", port);
        error = withServer(error).replace("PORT", port);
        for (auto &header : served.headers)
            header.second.replace("PORT", port);
        m_server->route(QUrl(picture).path(QUrl::FullyEncoded).toUtf8(), served);
        if (sizeLimit > 0)
            m_cache->setFileSizeLimit(sizeLimit);
        // Qt's own complaints about its replies are no line for the operator. A false gzip label
        // still makes Qt 6.4 complain now and then, when its network thread is starved of the CPU:
        // the program's handler keeps that out of the console (test_log_file, test_program_process).
        if (QLatin1String(QTest::currentDataTag()) != QLatin1String("gzip label on plain bytes"))
            QTest::failOnWarning(QRegularExpression("QNetworkReply"));
        ConsoleCapture console;
        auto display = showTwoPictures();
        QVERIFY(display);
        const QMap<QString, qint64> cached = filesIn(cacheDir());
        const QList<ImageView *> views = display->imageViews();

        serveCampaign({url("/a.png"), picture, url("/b.png")});
        requestRefresh();

        QTRY_COMPARE_WITH_TIMEOUT(console.errors.size(), 1, 10000);
        // What failed, and what the display does meanwhile.
        QVERIFY2(console.errors.first().contains(error) &&
                     console.errors.first().endsWith("; the pictures on show stay") &&
                     !console.errors.first().startsWith("Unhandled"),
                 qPrintable(console.errors.first()));
        QVERIFY2(!console.all().join('\n').contains("secret"), qPrintable(console.all().join('\n')));
        QCOMPARE(display->state().imageUrls, (QStringList{url("/a.png"), url("/b.png")}));
        QCOMPARE(display->imageViews(), views);
        for (ImageView *view : views)
            QCOMPARE(view->status(), ImageView::Status::Ready);
        QCOMPARE(filesIn(cacheDir()), cached);      // no part and no entry of the failed picture
        QCOMPARE(m_server->downloads("/a.png"), 1); // the refresh asked, nothing came again
        QCOMPARE(m_server->downloads("/b.png"), 1);
        for (const TestRequest &request : m_server->requests())
            QVERIFY2(!request.headers.contains("authorization"), request.path.constData());
        if (!picture.startsWith(m_server->baseUrl()))
            QCOMPARE(m_server->requestCount("/x.png"), 0); // refused before any request
    }

    void undecodablePictureShowsErrorInItsTurn_data()
    {
        QTest::addColumn<TestResponse>("served");
        QTest::addColumn<QString>("reason");

        const QByteArray jpeg = encodedPicture(Qt::blue, "JPEG", QSize(320, 180));
        QTest::newRow("truncated JPEG") << served(jpeg.left(jpeg.size() * 2 / 3), "image/jpeg")
                                        << "ends before its picture data is complete";
        QTest::newRow("PNG claiming 100000×100000") << served(pngBomb()) << "claims 100000×100000 pixels";
        QTest::newRow("JPEG claiming 60000×60000")
            << served(jpegBomb(), "image/jpeg") << "claims 60000×60000 pixels";
        QTest::newRow("empty file") << served({}) << "the file is empty";
    }
    void undecodablePictureShowsErrorInItsTurn()
    {
        QFETCH(TestResponse, served);
        QFETCH(QString, reason);
        m_server->route("/x.png", served);
        ConsoleCapture console;
        serveCampaign({url("/a.png"), url("/x.png")});
        auto display = makeDisplay(*m_parts);

        QTRY_COMPARE(display->imageViews().size(), 2);
        QTRY_COMPARE(display->imageViews()[1]->status(), ImageView::Status::Failed);
        QTRY_COMPARE(display->imageViews()[0]->status(), ImageView::Status::Ready);
        const QString line = QStringLiteral("Picture %1 cannot be shown: ").arg(url("/x.png"));
        QCOMPARE(console.lines.filter(line).size(), 1);
        QVERIFY2(console.lines.filter(line).first().contains(reason),
                 qPrintable(console.lines.filter(line).first()));
        QCOMPARE(console.errors, QStringList());
        QTRY_COMPARE(visibleIndex(*display), 1); // its turn comes, with the error icon
        QTRY_COMPARE(visibleIndex(*display), 0); // and passes
    }

    // A regular file where the cache directory should be: every load fails with a clear line, and
    // once the directory can be made the next load works.
    void unwritableCacheDirectory()
    {
        const QString blocker = m_home.path() + "/blocked";
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_parts =
            std::make_unique<test::SlideshowParts>(std::make_unique<DiskFileCache>(blocker + "/pictures"));
        ConsoleCapture console;
        serveCampaign({url("/a.png")});
        auto display = makeDisplay(*m_parts);

        QTRY_COMPARE(console.errors.size(), 1);
        QVERIFY2(
            console.errors.first().contains("the cache directory " + blocker + "/pictures cannot be created"),
            qPrintable(console.errors.first()));
        QVERIFY(display->showsProgressIndicator());
        // Asked before anything is written: a cache that cannot be written still revalidates what it holds.
        QCOMPARE(m_server->requestCount("/a.png"), 1);

        QVERIFY(QFile::remove(blocker));
        requestRefresh();
        QTRY_COMPARE(display->state().imageUrls, QStringList{url("/a.png")});
        QTRY_COMPARE(display->imageViews().first()->status(), ImageView::Status::Ready);
        QCOMPARE(console.errors.size(), 1);
    }
};

QTEST_MAIN(TestPictureFaults)
#include "test_picture_faults.moc"
