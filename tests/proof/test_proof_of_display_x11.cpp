/*
 * Runs one Application for the whole test class on a two-monitor desktop, feeds it a campaign from
 * a local HTTP server, and compares what ProofOfDisplay reports with pixels grabbed from the
 * screen. initTestCase() starts the program and leaves a one-colour picture on show; the test
 * functions then share that program, the server's routes and the console lines a sink collects.
 * Where a case changes the picture, it waits until the new colour is on the monitor, awaits
 * check() and only then reads result(). Qt Test runs the functions in declared order, and the
 * window cases need the picture campaign, so they stand before the video case that replaces it.
 */
#include "app/application.h"
#include "core/console.h"
#include "platform/qt/qt_display_service.h"
#include "platform/qt/qt_window_service.h"
#include "proof/proof_of_display.h"
#include "shell/slideshow_guard.h"
#include "platform/api/image_view.h"
#include "slideshow/customer_facing_display.h"

#include "support/slideshow_rig.h"
#include "support/files.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/videos.h"
#include "support/virtual_display.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>

using namespace vantra;

namespace {

constexpr int windowManagerTimeoutMs = 10000;
// The window's geometry is compared with this exactly, so the virtual display must place its
// second monitor right of a first one 1920 pixels wide.
const QRect secondaryGeometry(1920, 0, 1280, 1024);
// Over more than a quarter of the customer monitor.
const QRect coverGeometry(1920, 0, 800, 700);
// Far from each covering colour, so near() cannot mix them up: against the grey 236, 236, 236, for
// instance, green alone differs by 176.
const QColor pictureColour(200, 60, 40);

// What the X server shows at the point.
QColor shownAt(QPoint point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    // grabWindow() with window 0 counts from the screen's own corner, not the desktop's: the
    // centre of coverGeometry, (2319, 349), becomes (399, 349) on the second monitor.
    const QPoint local = point - screen->geometry().topLeft();
    return screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Each channel may differ by up to 15, which leaves room for colours shifted by video encoding:
// red 200 matches 215 but not 216. Alpha is not compared.
bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 16 && qAbs(a.green() - b.green()) < 16 && qAbs(a.blue() - b.blue()) < 16;
}

// A plain window of one colour over the customer monitor: a normal one that the window manager
// places and stacks, or one outside its reach that stays on top.
std::unique_ptr<QWidget> coveringWindow(QColor colour, bool outsideTheWindowManager)
{
    const Qt::WindowFlags onTop =
        Qt::Window | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    auto window = std::make_unique<QWidget>(nullptr, outsideTheWindowManager ? onTop : Qt::Window);
    window->setWindowTitle(QStringLiteral("Another program"));
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    // 800 x 700 is 560,000 of the monitor's 1,310,720 pixels, about 43 %.
    window->setGeometry(coverGeometry);
    return window;
}

} // namespace

// Proof of display in the running program on the virtual X desktop: it reads the customer
// monitor's pixels, finds a window over the slideshow and puts the program's window back over
// it, and says failing, with the reason, when a window stays on top or a black area covers it.
class TestProofOfDisplayX11 : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    test::TestHttpServer m_server;
    QTemporaryDir m_videos;
    QStringList m_lines;
    // Not owned: the service itself belongs to the Application, and this pointer is good only as
    // long as it lives there.
    QtWindowService *m_service = nullptr;
    // Declared after the home, the server and the video folder, so it is destroyed before them.
    std::unique_ptr<Application> m_app;
    // Set as the last step of initTestCase(), so null also tells cleanupTestCase() that the start
    // did not get that far.
    ProofOfDisplay *m_proof = nullptr;

    QWidget *window() const { return m_service->window(); }

    void waitUntilShown(QColor colour)
    {
        // On a timeout the macro marks the test failed and returns from this helper only; the
        // calling function goes on with its next line.
        QTRY_VERIFY_WITH_TIMEOUT(near(shownAt(coverGeometry.center()), colour), windowManagerTimeoutMs);
    }

private slots:
    void initTestCase()
    {
        // Under Wine, Windows' platform, whose windows Wine shows on the X display.
        const QString platform = QGuiApplication::platformName();
        VANTRA_REQUIRE_DISPLAY((platform == QStringLiteral("xcb") || platform == QStringLiteral("windows")) &&
                                   QGuiApplication::screens().size() == 2,
                               "Needs the two-monitor virtual display (scripts/virtual-display.sh start).");
        console::setSink([this](const QString &text, bool) { m_lines << text; });
        // The routes and the settings have to be in place before main() runs, since the program
        // loads its campaign from them.
        m_server.route("/picture.png", test::pictureResponse(pictureColour));
        m_server.route("/api/campaigns/current",
                       test::TestResponse::json(test::campaignJson({m_server.url("/picture.png")})));
        test::pointSettingsAt(m_home, m_server.port());
        {
            // The test asks for each proof itself.
            QSettings file;
            // A proof on a timer could add console lines and proofChanged signals, which the cases
            // count exactly. The block destroys the QSettings object, and so writes the value out,
            // before the Application is built.
            file.setValue(ProofOfDisplay::periodKey, "0");
        }
        auto service = std::make_unique<QtWindowService>();
        // Taken before the unique_ptr is moved away; the move hands over ownership but leaves the
        // object at the same address.
        m_service = service.get();
        m_app = std::make_unique<Application>(Application::Parts{.window = std::move(service)});
        test::waitFor(m_app->main());

        QTRY_COMPARE_WITH_TIMEOUT(window()->geometry(), secondaryGeometry, windowManagerTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(window()->findChild<SlideshowGuard *>()->isActive(), windowManagerTimeoutMs);
        waitUntilShown(pictureColour);
        m_proof = window()->findChild<ProofOfDisplay *>();
        QVERIFY(m_proof);
    }

    // Qt Test calls this even when initTestCase() failed or skipped, hence the check of m_proof
    // before the window is used.
    void cleanupTestCase()
    {
        // Back to the picture: under Wine a video player still playing as the process ends fails its exit.
        if (m_proof) {
            m_server.route("/api/campaigns/current",
                           test::TestResponse::json(test::campaignJson({m_server.url("/picture.png")})));
            test::requestRefresh();
            const auto *slideshow = window()->findChild<CustomerFacingDisplay *>();
            QTRY_VERIFY_WITH_TIMEOUT(slideshow->viewOnShow() &&
                                         slideshow->viewOnShow()->url() == m_server.url("/picture.png"),
                                     windowManagerTimeoutMs);
            waitUntilShown(pictureColour);
        }
        // The sink captured this object, so it is dropped before the object goes.
        console::setSink({});
    }

    void init() { m_lines.clear(); }

    void theSlideshowOnTheMonitorIsOk()
    {
        test::waitFor(m_proof->check());
        QVERIFY2(m_proof->result().isOk(), qPrintable(m_proof->result().reason));
        QCOMPARE(m_proof->result().source, ScreenPicture::Source::screen);
        QCOMPARE(m_lines.filter("Proof of display"), QStringList());
    }

    void anotherWindowOverItIsFoundAndPutBehind()
    {
        const auto other = coveringWindow(QColor(236, 236, 236), false);
        other->show();
        other->activateWindow();
        // Without this wait the check could run before the other window is on the monitor and pass
        // without having found anything.
        waitUntilShown(QColor(236, 236, 236));

        // One check does it all: it finds the window, puts the slideshow back and ends with a good
        // result, leaving a single console line.
        test::waitFor(m_proof->check());
        QVERIFY2(m_proof->result().isOk(), qPrintable(m_proof->result().reason));
        const QStringList lines = m_lines.filter("Proof of display");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            lines.at(0).contains(QRegularExpression(
                "^Proof of display: \\d+ % of the customer monitor shows something other than the slideshow "
                "\\(another window over it, or another picture\\); the window is put back\\.$")),
            qPrintable(lines.at(0)));
        // The other window still exists and was never hidden, so the picture's colour here means
        // that the slideshow was raised above it.
        QVERIFY(near(shownAt(coverGeometry.center()), pictureColour));
        QVERIFY(window()->isFullScreen());
        QCOMPARE(window()->geometry(), secondaryGeometry);
    }

    void aWindowKeptOnTopFails_untilItGoes()
    {
        const auto onTop = coveringWindow(QColor(120, 220, 120), true);
        onTop->show();
        // Whatever the program raises, this one is raised again.
        QTimer raiser;
        // The timer is declared after the window and so destroyed first; it cannot fire on a
        // window that is gone.
        connect(&raiser, &QTimer::timeout, onTop.get(), &QWidget::raise);
        raiser.start(20);
        waitUntilShown(QColor(120, 220, 120));
        // Created before the first check to count changes of verdict: one when it turns to
        // failing, a second when it is good again.
        QSignalSpy changes(m_proof, &ProofOfDisplay::proofChanged);

        test::waitFor(m_proof->check());
        QVERIFY(!m_proof->result().isOk());
        QVERIFY2(m_proof->result().reason.contains("shows something other than the slideshow"),
                 qPrintable(m_proof->result().reason));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(m_lines.filter("Proof of display is failing (screen): ").size(), 1);

        raiser.stop();
        onTop->hide();
        waitUntilShown(pictureColour);
        test::waitFor(m_proof->check());
        QVERIFY(m_proof->result().isOk());
        QCOMPARE(changes.size(), 2);
        QVERIFY(
            m_lines.contains("Proof of display: the customer monitor shows the slideshow again (screen)."));
    }

    void aBlackAreaIsFound()
    {
        const auto black = coveringWindow(Qt::black, true);
        black->show();
        waitUntilShown(Qt::black);

        test::waitFor(m_proof->check());
        QVERIFY(!m_proof->result().isOk());
        const QString reason = m_proof->result().reason;
        QVERIFY2(reason.contains(QRegularExpression("^a black area covers \\d+ % of the customer monitor$")),
                 qPrintable(reason));
        QVERIFY(m_lines.contains("Proof of display is failing (screen): " + reason + "."));
        // The good verdict is restored here, so that the next case does not start from a failing
        // one.
        black->hide();
        waitUntilShown(pictureColour);
        test::waitFor(m_proof->check());
        QVERIFY(m_proof->result().isOk());
    }

    // The campaign of one video, while it plays: black or still is failing.
    void aVideoIsNotBlackAndMoves_data()
    {
        QTest::addColumn<QList<test::VideoStretch>>("stretches");
        QTest::addColumn<QString>("reason");
        // An empty reason stands for a good result; the one comparison of reasons then serves all
        // three rows.
        QTest::newRow("playing") << test::changingEverySecondOrSo() << QString();
        QTest::newRow("black") << QList<test::VideoStretch>{{Qt::black, 8}} << "the video on show is black";
        QTest::newRow("standing still")
            << QList<test::VideoStretch>{{Qt::yellow, 8}} << "the video on show stands still";
    }

    void aVideoIsNotBlackAndMoves()
    {
        QFETCH(QList<test::VideoStretch>, stretches);
        QFETCH(QString, reason);
        // Each row gets its own URL, "standing still" giving "/standing-still.mp4", so playing()
        // cannot be satisfied by the video of the row before. mid(1) drops the slash for the file
        // name.
        const QString path =
            QStringLiteral("/%1.mp4").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        const QString file = m_videos.filePath(path.mid(1));
        QVERIFY(test::writeVideo(file, QSize(320, 240), stretches));
        m_server.route(path.toUtf8(),
                       test::TestResponse{200,
                                          {{"Content-Type", "video/mp4"}, {"Cache-Control", "max-age=3600"}},
                                          test::readFile(file)});
        m_server.route("/api/campaigns/current",
                       test::TestResponse::json(test::campaignJson({m_server.url(path)})));
        test::requestRefresh();
        const auto *slideshow = window()->findChild<CustomerFacingDisplay *>();
        const auto playing = [&] {
            // Asked anew at each poll, because the view on show changes when the new campaign
            // comes in, and it may be null.
            const ImageView *view = slideshow->viewOnShow();
            return view && view->url() == m_server.url(path) && view->holdsTurn();
        };
        // And on the monitor: a sample across the switch sees the picture change.
        const auto onTheMonitor = [&] {
            const QColor shown = shownAt(coverGeometry.center());
            return std::any_of(stretches.cbegin(), stretches.cend(), [&](const test::VideoStretch &stretch) {
                return near(shown, stretch.colour);
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(playing() && onTheMonitor(), windowManagerTimeoutMs);

        test::waitFor(m_proof->check());
        QCOMPARE(m_proof->result().reason, reason);
        // Asked again after the check, so that the verdict is known to concern this video and not
        // a view that had meanwhile replaced it.
        QVERIFY(playing());
    }
};

int main(int argc, char *argv[])
{
    // QApplication reads the platform when it is constructed, so this must come first. Without an
    // X display the program can still start, and initTestCase() then finds the display requirement
    // unmet.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Declared after the QApplication, so the windows the test holds are destroyed while it still
    // exists.
    TestProofOfDisplayX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_proof_of_display_x11.moc"
