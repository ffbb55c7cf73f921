/*
 * Serves a three-colour animation and a yellow still from a local HTTP server as a two-item
 * campaign, then reads one pixel at the middle of the slideshow window to follow what is on
 * screen. Each data row, GIF and WebP, goes through the same body with its own file and content
 * type. The routes have to be in place before the slideshow is built, because its campaign is
 * looked up on that server. The pixel has to turn red, then be seen in all three colours, and only
 * after that turn yellow.
 */
#include "core/console.h"
#include "slideshow/customer_facing_display.h"
#include "support/animations.h"
#include "support/files.h"
#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"

#include <QApplication>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace vantra;
using namespace std::chrono_literals;
using vantra::test::TestHttpServer;
using vantra::test::TestResponse;

// Animated pictures on a real X display: what the customer monitor shows moves during the
// picture's turn.
class TestMovingPictures : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    TestHttpServer m_server;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // A skip here, in initTestCase, skips the data rows too, so none of them runs on a
        // platform without a real screen to grab.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("No X display (DISPLAY is not set): run scripts/virtual-display.sh start and source its "
                  "env file.");
        test::pointSettingsAt(m_home, m_server.port());
    }

    void animationMovesWithinItsTurn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("GIF") << QStringLiteral("moving.gif") << QByteArray("image/gif");
        QTest::newRow("WebP") << QStringLiteral("moving.webp") << QByteArray("image/webp");
    }

    void animationMovesWithinItsTurn()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, type);
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        const QSize canvas(800, 600);
        const QString path = m_dir.filePath(name);
        QVERIFY(test::writeAnimation(path, canvas, test::fullFrames(canvas, colours), 300));
        const QString animation = m_server.url(u'/' + name);
        const QString still = m_server.url(QStringLiteral("/yellow.png"));
        m_server.route('/' + name.toUtf8(),
                       TestResponse{200,
                                    {{"Content-Type", type}, {"Cache-Control", "max-age=3600"}},
                                    test::readFile(path)});
        m_server.route("/yellow.png", test::pictureResponse(Qt::yellow));
        m_server.route("/api/campaigns/current", TestResponse::json(test::campaignJson({animation, still})));

        const QList<QScreen *> screens = QGuiApplication::screens();
        // The second screen stands for the customer monitor; with a single screen, that one is
        // used.
        QScreen *customer = screens.size() > 1 ? screens.at(1) : screens.at(0);
        test::SlideshowParts parts;
        test::Slideshow slideshow(parts);
        CustomerFacingDisplay &display = *slideshow;
        display.setWindowFlag(Qt::FramelessWindowHint);
        display.setGeometry(customer->geometry().adjusted(100, 100, -100, -100));
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        // The root window's pixel, in the screen's own coordinates: what the monitor shows.
        const QPoint probe = display.mapToGlobal(display.rect().center()) - customer->geometry().topLeft();
        const auto shown = [&] {
            return customer->grabWindow(0, probe.x(), probe.y(), 1, 1).toImage().pixel(0, 0);
        };

        // Starting from the first frame's colour keeps the load time out of the 4-second limit
        // below.
        QTRY_COMPARE_WITH_TIMEOUT(QColor(shown()), colours.first(), 20000);
        // All of its frames show before the turn passes to the still picture.
        QSet<QRgb> seen;
        // The lambda runs again at every poll, and one grab yields one colour, so the set lives
        // outside it and gathers colours across polls.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                seen.insert(shown());
                return std::ranges::all_of(colours, [&](QColor c) { return seen.contains(c.rgb()); });
            }(),
            4000);
        // Gathering stopped at the poll that completed the three colours, so yellow in the set
        // would mean the still had its turn too early.
        QVERIFY(!seen.contains(QColor(Qt::yellow).rgb()));
        QTRY_COMPARE_WITH_TIMEOUT(QColor(shown()), QColor(Qt::yellow), 10000);
    }
};

int main(int argc, char *argv[])
{
    // Without an X display the xcb platform aborts the program; the test then skips instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set before this.
    QApplication app(argc, argv);
    TestMovingPictures test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_moving_pictures.moc"
