// The slideshow under load and over time: refreshes faster than loads finish, an hour of
// rotation with refreshes, and refreshes while the operator saves settings. It must end in a
// sound state (one rotation timer, the last finished list on show) with memory and open files
// that do not grow.

#include "campaign/settings.h"
#include "platform/api/image_view.h"
#include "platform/api/preference_store.h"
#include "campaign/preference_source.h"
#include "core/application_identity.h"
#include "platform/qt/qsettings_preference_store.h"
#include "settings_screen/settings_screen.h"
#include "slideshow/customer_facing_display.h"
#include "display/display_manager.h"
#include "support/fake_display_service.h"
#include "support/fake_window_service.h"
#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

using namespace vantra;
using namespace vantra::test;
using namespace std::chrono_literals;

// Under Wine the process's descriptors are Wine's own, every thread holding some, and the worker
// pools keep idle threads 30 s: the count follows the threads there, so it is checked on Linux only.
#if defined(Q_OS_WIN)
constexpr bool countsOpenFiles = false;
#else
constexpr bool countsOpenFiles = true;
#endif

class TestLoadAndTime final : public QObject
{
    Q_OBJECT

    TemporaryHome m_home;

    std::unique_ptr<test::SlideshowParts> m_parts = std::make_unique<test::SlideshowParts>();
    std::unique_ptr<TestHttpServer> m_server;
    QStringList m_pictures;

    static QString listLine(const QStringList &urls) { return u'[' + urls.join(QStringLiteral(", ")) + u']'; }

    // The list lines that successful loads printed.
    static QStringList listLines(const ConsoleCapture &console)
    {
        return console.lines.filter(QRegularExpression("^\\["));
    }

    // The loads that ended: swapped in, or left out because a newer one was on show already.
    static qsizetype endedLoads(const ConsoleCapture &console)
    {
        return listLines(console).size() +
               console.lines.filter("A load that started earlier finished after the campaign on show").size();
    }

    // The checks every test ends with: the screen shows the list the last finished load printed,
    // one view per picture, exactly one of them visible, and one rotation timer.
    static void verifySound(const CustomerFacingDisplay &display, const ConsoleCapture &console)
    {
        QCOMPARE(listLines(console).last(), listLine(display.state().imageUrls));
        QCOMPARE(display.imageViews().size(), display.state().imageUrls.size());
        for (qsizetype i = 0; i < display.imageViews().size(); ++i)
            QCOMPARE(display.imageViews()[i]->url(), display.state().imageUrls[i]);
        QTRY_VERIFY(visibleIndex(display) >= 0); // the picture at currentIndex shows once it is decoded
        QCOMPARE(runningTimers(display), QList<QTimer *>{display.state().rotationTimer});
        QCOMPARE(console.errors, QStringList());
    }

private slots:
    void init()
    {
        m_server = std::make_unique<TestHttpServer>();
        m_pictures.clear();
        const QList<QColor> colors{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
        for (int i = 0; i < colors.size(); ++i) {
            const QByteArray path = "/p" + QByteArray::number(i) + ".png";
            m_server->route(path, pictureResponse(colors[i], "PNG", QSize(320, 180)));
            m_pictures.append(m_server->url(QString::fromLatin1(path)));
        }
        pointSettingsAt(m_home, m_server->port());
        CustomerFacingDisplay::setRotationPeriod(50ms);
    }

    // 200 refreshes in a burst: the loads overlap and finish out of order (each reply has its
    // own delay). A load swaps its list in when it finishes, unless one that started after it
    // already has: the last one to start wins.
    void manyOverlappingRefreshes()
    {
        int served = 0;
        m_server->route("/api/campaigns/current", [&](const TestRequest &) {
            const int n = served++;
            TestResponse response = TestResponse::json(
                campaignJson({m_pictures[n % 5], m_pictures[(n + 1) % 5], m_pictures[(n + 3) % 5]}));
            response.delayMs = (n * 37) % 150;
            return response;
        });
        ConsoleCapture console;
        auto display = makeDisplay(*m_parts);
        QTRY_COMPARE(listLines(console).size(), 1);
        const int files = openFileCount();

        for (int i = 0; i < 200; ++i) {
            requestRefresh();
            if (i % 10 == 0)
                QCoreApplication::processEvents(); // let some loads get under way meanwhile
        }
        // Each load ends either way: its list swapped in, or left out for a newer one.
        QTRY_COMPARE_WITH_TIMEOUT(endedLoads(console), 201, 60000);
        verifySound(*display, console);
        QTRY_VERIFY(display->state().currentIndex > 0); // the one timer rotates
        for (const QString &picture : std::as_const(m_pictures))
            QVERIFY(m_server->downloads(QUrl(picture).path().toUtf8()) <= 1); // one download per URL
        for (ImageView *view : display->imageViews())
            QTRY_COMPARE(view->status(), ImageView::Status::Ready);
        // The loads' connections are gone, once the server has closed those that Qt opened ahead.
        m_server->closeIdleConnections();
        if (countsOpenFiles)
            QTRY_VERIFY_WITH_TIMEOUT(openFileCount() <= files + 2, 10000);
    }

    // An hour of rotation at the real pace is 720 turns; here they run 100 times faster, with a
    // refresh every 60 turns to a list in another order, so that views are replaced and decoded
    // anew at a window size where each picture takes 8 MB.
    void hourOfRotation()
    {
        CustomerFacingDisplay::setRotationPeriod(5ms);
        int served = 0;
        m_server->route("/api/campaigns/current", [&](const TestRequest &) {
            QStringList list = m_pictures.mid(0, 3);
            if (served++ % 2)
                std::reverse(list.begin(), list.end());
            return TestResponse::json(campaignJson(list));
        });
        ConsoleCapture console;
        auto display = makeDisplay(*m_parts, QSize(1920, 1080));
        int turns = 0;
        connect(display.get(), &CustomerFacingDisplay::viewRebuilt, this, [&] { ++turns; });
        const auto runTurns = [&](int count) {
            const int until = turns + count;
            while (turns < until) {
                if (turns % 60 == 0)
                    requestRefresh();
                const int next = turns + 1;
                if (!QTest::qWaitFor([&] { return turns >= next; }, 5000))
                    return false;
            }
            return true;
        };

        QVERIFY(runTurns(120)); // warm-up: caches, fonts, the decoding pool
        for (ImageView *view : display->imageViews())
            QTRY_COMPARE(view->status(), ImageView::Status::Ready);
        const qint64 residentBefore = residentKiB();
        const int filesBefore = openFileCount();

        QVERIFY(runTurns(720));
        for (ImageView *view : display->imageViews())
            QTRY_COMPARE(view->status(), ImageView::Status::Ready);
        QTRY_VERIFY(served == endedLoads(console));
        verifySound(*display, console);
        QVERIFY(served >= 12);

        // Twelve swaps of three window-sized pictures would add some 300 MB if views leaked.
        const qint64 growth = residentKiB() - residentBefore;
        QVERIFY2(growth < 64 * 1024, qPrintable(QStringLiteral("VmRSS grew by %1 KiB").arg(growth)));
        m_server->closeIdleConnections();
        if (countsOpenFiles) {
            QTRY_VERIFY2_WITH_TIMEOUT(
                openFileCount() <= filesBefore + 2,
                qPrintable(QStringLiteral("%1 open files, %2 before").arg(openFileCount()).arg(filesBefore)), 10000);
        }
    }

    // The operator saves settings on the settings page while loads come and go: the file stays
    // sound, holds what was saved last, and the screen ends as sound as ever.
    void refreshesWhileSettingsPageOpen()
    {
        m_server->route("/api/campaigns/current", TestResponse::json(campaignJson(m_pictures.mid(0, 2))));
        ConsoleCapture console;
        auto display = makeDisplay(*m_parts);
        QTRY_COMPARE(listLines(console).size(), 1);
        test::FakeDisplayService displays;
        test::FakeWindowService window;
        DisplayManager displayManager(displays, window);
        SettingsScreen page(displayManager, display.preferences());
        page.show();
        QTRY_COMPARE(page.domainController()->text(), QStringLiteral("0.0.1:%1").arg(m_server->port()));

        for (int i = 0; i < 20; ++i) {
            requestRefresh();
            page.tenantController()->setText(i % 2 ? "127" : "127.0");
            page.domainController()->setText(
                QString::fromLatin1(i % 2 ? "0.0.1:%1" : "0.1:%1").arg(m_server->port()));
            page.saveSettings();
            QCoreApplication::processEvents();
        }
        // Each load ends either way: its list swapped in, or left out for a newer one.
        QTRY_COMPARE_WITH_TIMEOUT(endedLoads(console), 21, 20000);
        verifySound(*display, console);

        QSettings file;
        QCOMPARE(file.status(), QSettings::NoError);
        QCOMPARE(file.value("tenant").toString(), QStringLiteral("127"));
        QCOMPARE(file.value("domain").toString(), QStringLiteral("0.0.1:%1").arg(m_server->port()));
        PreferenceSource afresh([] { return QSettingsPreferenceStore::load(); });
        Settings stored(afresh);
        vantra::test::waitFor(stored.getPreferences());
        QCOMPARE(stored.tenant, QStringLiteral("127"));
    }
};

QTEST_MAIN(TestLoadAndTime)
#include "test_load_and_time.moc"
