// What the program does when its files go wrong: a cached picture damaged behind its back, a
// process killed in the middle of a download, a nearly full disk, and a settings file that cannot
// be read.

#include "campaign/settings.h"
#include "core/errors.h"
#include "core/detached_task.h"
#include "platform/api/preference_store.h"
#include "pictures/cover_image_view.h"
#include "cache/disk_file_cache.h"
#include "campaign/preference_source.h"
#include "core/application_identity.h"
#include "platform/qt/qsettings_preference_store.h"
#include "slideshow/customer_facing_display.h"
#include "campaign/remembered_campaign.h"
#include "support/slideshow_rig.h"
#include "support/files.h"
#include "support/small_disk.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace vantra;
using namespace vantra::test;
using namespace std::chrono_literals;

namespace {

QString entryPath(const QString &directory, const QString &url)
{
    return directory + '/' + QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QStringList partFiles(const QString &directory)
{
    return QDir(directory).entryList({"*.part"}, QDir::Files | QDir::Hidden);
}

// The bytes that a process holds in open files of a directory, found through /proc/<pid>/fd.
qint64 bytesOpenIn(qint64 pid, const QString &directory)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    qint64 bytes = 0;
    for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString link = fds + '/' + fd;
        struct stat info;
        if (QFile::symLinkTarget(link).startsWith(directory + '/') &&
            ::stat(QFile::encodeName(link), &info) == 0)
            bytes += info.st_size;
    }
    return bytes;
}

bool allOf(const QImage &image, QColor color)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != color)
                return false;
        }
    }
    return true;
}

// The child side of killedDuringDownload: a cache that downloads one URL, until it is killed.
int downloadInChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DiskFileCache cache(QString::fromLocal8Bit(argv[2]));
    startDetached([](DiskFileCache &cache, QString url) -> QCoro::Task<> {
        co_await cache.getSingleFile(url);
        QCoreApplication::exit(0);
    }(cache, QString::fromLocal8Bit(argv[3])));
    return app.exec();
}

} // namespace

class TestDiskFaults final : public QObject
{
    Q_OBJECT

    TemporaryHome m_home;

    std::unique_ptr<test::SlideshowParts> m_parts = std::make_unique<test::SlideshowParts>();
    std::unique_ptr<TestHttpServer> m_server;

    QString cacheDir() const { return m_home.cacheDir() + "/pictures"; }
    QString url(const char *path) const { return m_server->url(QString::fromLatin1(path)); }

private slots:
    void initTestCase() { CustomerFacingDisplay::setRotationPeriod(100ms); }

    void init()
    {
        m_server = std::make_unique<TestHttpServer>();
        m_home.clearSettings();
        pointSettingsAt(m_home, m_server->port());
    }

    // The picture on show is decoded again when the window changes size; by then its cached
    // file may be gone or cut short. It is fetched whole again, and the old picture stays on
    // show until the new one is decoded: never an error icon, never half a picture. A file
    // scrambled without a change of size passes the cache's check; the picture on show stays.
    void shownPictureDamagedBehindTheBack_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("line");
        QTest::newRow("cut to half") << "half"
                                     << "is damaged";
        QTest::newRow("emptied") << "empty"
                                 << "is damaged";
        QTest::newRow("deleted") << "delete"
                                 << "is damaged (it is missing)";
        QTest::newRow("scrambled, same size") << "scramble"
                                              << "could not be decoded again, keeping the one shown";
    }
    void shownPictureDamagedBehindTheBack()
    {
        QFETCH(QString, damage);
        QFETCH(QString, line);
        const QByteArray picture = encodedPicture(Qt::red, "PNG", QSize(640, 360));
        m_server->route("/shown.png", {200, {{"Cache-Control", "max-age=3600"}}, picture});
        m_server->route("/api/campaigns/current", TestResponse::json(campaignJson({url("/shown.png")})));
        ConsoleCapture console;
        auto display = makeDisplay(*m_parts);
        QTRY_COMPARE(display->imageViews().size(), 1);
        auto *view = qobject_cast<CoverImageView *>(display->imageViews().first());
        QVERIFY(view);
        QTRY_COMPARE(view->status(), ImageView::Status::Ready);
        QSignalSpy statuses(view, &ImageView::statusChanged);

        const QString file = entryPath(cacheDir(), url("/shown.png"));
        QCOMPARE(readFile(file), picture);
        if (damage == "delete")
            QVERIFY(QFile::remove(file));
        else if (damage == "scramble")
            QVERIFY(writeFile(file, QByteArray(picture.size(), 'x')));
        else
            QVERIFY(QFile::resize(file, damage == "half" ? picture.size() / 2 : 0));
        display->resize(400, 225);

        QTRY_COMPARE(console.lines.filter(line).size(), 1);
        QVERIFY2(console.lines.filter(line).first().contains(url("/shown.png")),
                 qPrintable(console.lines.join('\n')));
        QTRY_VERIFY(!view->isDecoding());
        if (damage != "scramble") {
            QTRY_COMPARE(view->decodedSize(), (QSizeF(400, 225) * view->devicePixelRatioF()).toSize());
            QCOMPARE(readFile(file), picture);
            QCOMPARE(m_server->requestCount("/shown.png"), 2);
        }
        QCOMPARE(statuses.count(), 0); // Ready throughout
        QCOMPARE(view->status(), ImageView::Status::Ready);
        QVERIFY(allOf(view->grab().toImage(), Qt::red));
        QCOMPARE(console.errors, QStringList());
    }

    // A download in a process that dies (power cut, SIGKILL) leaves its .part file, which the next
    // run removes; the picture is not taken as cached and is downloaded again.
    void killedDuringDownload()
    {
        QByteArray picture(1 << 20, '\0');
        QRandomGenerator random(3);
        random.fillRange(reinterpret_cast<quint32 *>(picture.data()), picture.size() / 4);
        TestResponse slow{200, {}, picture};
        slow.chunkSize = 16 * 1024;
        slow.chunkIntervalMs = 100;
        m_server->route("/slow.png", slow);
        const QString directory = m_home.path() + "/killed-cache";
        const QString pictureUrl = url("/slow.png");

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--download-into", directory, pictureUrl});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bytesOpenIn(child.processId(), directory) > 0, 10000);
        child.kill(); // SIGKILL: nothing of the program runs any more
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // The download's own file, named beside the entry it was for.
        QCOMPARE(partFiles(directory).size(), 1);
        QVERIFY(
            partFiles(directory).first().startsWith(QFileInfo(entryPath(directory, pictureUrl)).fileName()));
        QVERIFY(!QFile::exists(entryPath(directory, pictureUrl)));
        QVERIFY(!QFile::exists(entryPath(directory, pictureUrl) + ".meta"));

        m_server->route("/slow.png", TestResponse{200, {}, picture});
        DiskFileCache cache(directory);
        QCOMPARE(partFiles(directory), QStringList());
        const QString path = vantra::test::waitFor(cache.getSingleFile(pictureUrl));
        QCOMPARE(readFile(path), picture);
        QCOMPARE(m_server->requestCount("/slow.png"), 2);
    }

    // A cache on a nearly full disk, and a campaign of a small picture and a large one that cannot
    // fit: the large one fails at once and leaves the space to the small one, which is shown, with
    // a line that says the disk is full and what is shown; once there is room, "Refresh Images"
    // stores the large one too. The large one's first piece is as much as the disk holds and its
    // rest is held back, so that a download that took the disk as its bytes came (and made the
    // small one fail with it, the spinner staying for good) would have it full when the small
    // one's body comes.
    void nearlyFullDiskStoresWhatFits()
    {
        VANTRA_REQUIRE_SMALL_DISK();
        constexpr qint64 piece = 128 * 1024; // what a download writes at a time, at least
        QVERIFY(QDir().mkpath(cacheDir()));
        SmallDisk disk(cacheDir(), piece);
        QVERIFY2(disk.error().isEmpty(), qPrintable(disk.error()));
        test::rememberedCampaign().forget();
        m_parts = std::make_unique<test::SlideshowParts>(std::make_unique<DiskFileCache>(cacheDir()));
        const TestResponse small = pictureResponse(Qt::red);
        const TestResponse large = pictureResponse(Qt::blue, "BMP", QSize(640, 480)); // 900 KiB
        QVERIFY(large.body.size() > 2 * piece);
        TestResponse heldSmall = small;
        heldSmall.holdAfter = 0;
        TestResponse heldLarge = large;
        heldLarge.holdAfter = piece;
        m_server->route("/small.png", heldSmall);
        m_server->route("/large.bmp", heldLarge);
        const QStringList campaign{url("/small.png"), url("/large.bmp")};
        m_server->route("/api/campaigns/current", TestResponse::json(campaignJson(campaign)));
        ConsoleCapture console;
        auto display = makeDisplay(*m_parts);
        const auto tidy = qScopeGuard([&] {
            display.reset();
            m_parts = std::make_unique<test::SlideshowParts>(); // its downloads end, before the disk goes
        });

        QTRY_VERIFY_WITH_TIMEOUT(m_server->answered().contains("/large.bmp") &&
                                     (m_server->heldCount("/large.bmp") == 0 || disk.freeBytes() == 0),
                                 10'000);
        m_server->release("/small.png");
        QTRY_COMPARE_WITH_TIMEOUT(console.errors.size(), 1, 10'000);
        const QString line = console.errors.first();
        QVERIFY2(
            line.startsWith("Cannot store \"" + url("/large.bmp") + "\"") &&
                line.contains("No space left on device") &&
                line.endsWith("; the campaign is shown without 1 of its 2 pictures until the next load: \"" +
                              url("/large.bmp") + '"'),
            qPrintable(line));
        QCOMPARE(display->state().imageUrls, QStringList{url("/small.png")});
        QTRY_COMPARE(display->imageViews().first()->status(), ImageView::Status::Ready);
        QVERIFY(!display->showsProgressIndicator());

        QVERIFY(disk.resize(4 << 20));
        m_server->route("/small.png", small);
        m_server->route("/large.bmp", large);
        requestRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(console.lines.contains('[' + campaign.join(", ") + ']'), 10'000);
        QCOMPARE(display->state().imageUrls, campaign);
        QCOMPARE(console.errors.size(), 1);
        QCOMPARE(partFiles(cacheDir()), QStringList());
    }

    // A settings file that cannot be read: the built-in settings stand in for what cannot be read,
    // one console line names the file and the problem, and saving writes a sound file again.
    void unreadableSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: a directory in place of the file
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("tenant"); // as read from what is left

        QByteArray binary(4096, '\0');
        QRandomGenerator random(11);
        random.fillRange(reinterpret_cast<quint32 *>(binary.data()), binary.size() / 4);
        QTest::newRow("binary garbage") << binary << "the file is malformed"
                                        << "";
        QTest::newRow("text without entries")
            << QByteArray("this is not\nwhat the program wrote\n") << "the file is malformed"
            << "";
        QTest::newRow("readable entry among garbage")
            << QByteArray("tenant=bakery\n\x01\x02 scrambled by a power cut\n") << "the file is malformed"
            << "bakery";
        QTest::newRow("directory in place of the file") << QByteArray() << "it is a directory"
                                                        << "";
    }
    void unreadableSettingsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        QFETCH(QString, tenant);
        const QString file = m_home.settingsFile();
        QFile::remove(file);
        if (content.isEmpty())
            QVERIFY(QDir().mkpath(file));
        else
            QVERIFY(writeFile(file, content));
        PreferenceSource preferences([] { return QSettingsPreferenceStore::load(); }); // a new run reads the store afresh
        ConsoleCapture console;

        Settings settings(preferences);
        vantra::test::waitFor(settings.getPreferences());
        QCOMPARE(settings.scheme, Settings(preferences).scheme);
        QCOMPARE(settings.domain, Settings::defaultDomain());
        QCOMPARE(settings.tenant, tenant);
        QCOMPARE(console.errors.size(), 1);
        QVERIFY2(console.errors.first().contains(file) && console.errors.first().contains(problem),
                 qPrintable(console.errors.first()));

        const QString domain = QStringLiteral("0.0.1:%1").arg(m_server->port());
        const bool directory = content.isEmpty();
        try {
            vantra::test::waitFor(Settings(preferences).setPreferences("http://", domain, "127"));
            QVERIFY2(!directory, "saving over a directory cannot succeed");
        } catch (const PreferenceStoreError &e) {
            QVERIFY2(directory, qPrintable(e.message()));
            QVERIFY2(e.message().contains(file) && e.message().contains("it is a directory"),
                     qPrintable(e.message()));
            return;
        }
        QSettings written(file, QSettings::IniFormat);
        QCOMPARE(written.status(), QSettings::NoError);
        QCOMPARE(written.value("domain").toString(), domain);
        QCOMPARE(written.allKeys(), (QStringList{"domain", "scheme", "tenant"})); // no junk written back

        // The next run reads the file without a word, and the slideshow loads with what was saved.
        m_server->route("/a.png", pictureResponse(Qt::red));
        m_server->route("/api/campaigns/current", TestResponse::json(campaignJson({url("/a.png")})));
        auto display = makeDisplay(*m_parts);
        QTRY_COMPARE(display->state().imageUrls, QStringList{url("/a.png")});
        QCOMPARE(console.errors.size(), 1);
    }

    // A file where the settings folder should be (a stray copy, a download saved under its name):
    // saving says so, not "access denied".
    void settingsFolderIsAFile()
    {
        const QString folder = QFileInfo(m_home.settingsFile()).absolutePath();
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeFile(folder, "not a folder"));
        const auto removeIt = qScopeGuard([&] { QFile::remove(folder); });
        PreferenceSource preferences([] { return QSettingsPreferenceStore::load(); }); // a new run reads the store afresh
        ConsoleCapture console;

        Settings settings(preferences);
        vantra::test::waitFor(settings.getPreferences());
        QCOMPARE(settings.domain, Settings::defaultDomain());
        try {
            vantra::test::waitFor(Settings(preferences).setPreferences("http://", "campaigns.test", "shop"));
            QFAIL("saving into a folder that is a file cannot succeed");
        } catch (const PreferenceStoreError &e) {
            QVERIFY2(e.message().contains(m_home.settingsFile()) &&
                         e.message().endsWith(QStringLiteral("(%1 is a file, not a folder)").arg(folder)),
                     qPrintable(e.message()));
        }
        for (const QString &line : std::as_const(console.errors))
            QVERIFY2(!line.contains("access denied"), qPrintable(line));
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--download-into") == 0)
        return downloadInChild(argc, argv);
    QApplication app(argc, argv);
    TestDiskFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_disk_faults.moc"
