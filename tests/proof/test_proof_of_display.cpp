/*
 * Feeds ProofOfDisplay with painted pictures in place of a real monitor and checks its verdict,
 * its signal, its console lines and how often it looks and mends. makeProof() ties the hooks to
 * members of the test, so a case sets the state and the pictures, waits for check() and then reads
 * the counters. A mend swaps the screen's pictures for m_afterMend, which is how a case decides
 * whether putting the window back helps. Most cases leave period and settle time at zero, so that
 * the number of grabs is exact.
 */
#include "core/console.h"
#include "core/errors.h"
#include "proof/proof_of_display.h"

#include "support/fake_screen_grab.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace vantra;
using namespace std::chrono_literals;

namespace {

// The reason expected for a window over half of each side, 0.5 * 0.5 = 25 % of the area. It is
// shared because the row whose mend succeeds ends with no reason but still names this one in its
// console line.
const QString windowReason = "25 % of the customer monitor shows something other than the slideshow (another "
                             "window over it, or another picture)";
const QSize monitorSize(1280, 1024);

// Four coloured quarters with a gradient across: a picture no plain area resembles.
QImage itemOnShow()
{
    // The new image holds undefined pixels. The four quarters of 640 x 512 cover all of its 1280 x
    // 1024, so nothing undefined is left for the comparison.
    QImage image(monitorSize, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = monitorSize.width() / 2, h = monitorSize.height() / 2;
    painter.fillRect(0, 0, w, h, QColor(200, 60, 40));
    painter.fillRect(w, 0, w, h, QColor(40, 160, 220));
    painter.fillRect(0, h, w, h, QColor(240, 220, 80));
    painter.fillRect(w, h, w, h, QColor(90, 200, 110));
    QLinearGradient gradient(0, 0, monitorSize.width(), 0);
    gradient.setColorAt(0, QColor(255, 255, 255, 90));
    gradient.setColorAt(1, QColor(0, 0, 0, 90));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// As a monitor at another size shows it after a lossy encoding.
QImage scaledAndCompressed(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // 1280 x 1024 becomes 960 x 768, is saved as JPEG at quality 40 and is scaled back up below,
    // so the result has the monitor's size again but softened edges and altered colours.
    image.scaled(monitorSize * 3 / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(&buffer, "JPEG", 40);
    return QImage::fromData(bytes, "JPEG").scaled(monitorSize);
}

// The picture with a rectangle of `colour` over the given share of each side, from the top left.
QImage covered(const QImage &image, double widthShare, double heightShare, QColor colour)
{
    QImage result = image.copy();
    QPainter painter(&result);
    // The shares are of the sides, so the covered area is their product: 0.5 and 0.5 cover 25 %,
    // 0.2 and 0.15 cover 3 %.
    painter.fillRect(QRectF(0, 0, widthShare * image.width(), heightShare * image.height()), colour);
    return result;
}

QImage plain(QColor colour)
{
    QImage image(monitorSize, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A frame of a moving video: a bright bar at a place that changes with the frame's number.
QImage videoFrame(int number)
{
    QImage image = plain(QColor(30, 60, 90));
    // Frame 0 has its bar at x = 100 to 399 and frame 1 at 300 to 599, so 400 of the 1280 columns
    // differ between them. The painter is a temporary and has let go of the image before it is
    // returned.
    QPainter(&image).fillRect(100 + number * 200, 0, 300, monitorSize.height(), QColor(230, 230, 200));
    return image;
}

} // namespace

// Proof of display's logic against a fake screen: what it finds, the one mend, the verdict and
// its console lines.
class TestProofOfDisplay : public QObject
{
    Q_OBJECT

    QStringList m_lines;
    // Borrowed: the proof made last owns the screen through its hooks, so this is valid while that
    // proof lives.
    test::FakeScreenGrab *m_screen = nullptr;
    QList<QImage> m_afterMend;
    int m_mends = 0;
    bool m_video = false;
    bool m_fullScreen = true;
    // When set, called in the middle of a mend to throw from it.
    std::function<void()> m_mendFails;

    // A period of 0ms leaves the looking to the case's own calls of check(); a settle time of 0ms
    // gives a mend a single look to show its effect.
    std::unique_ptr<ProofOfDisplay> makeProof(std::chrono::milliseconds period = 0ms,
                                              std::chrono::milliseconds settleTime = 0ms)
    {
        auto screen = std::make_unique<test::FakeScreenGrab>();
        // Taken before the screen is moved into the hooks, after which the unique_ptr here is
        // empty.
        m_screen = screen.get();
        ProofOfDisplay::Hooks hooks{
            .screen = std::move(screen),
            .slideshowFullScreen = [this] { return m_fullScreen; },
            .monitorArea = [] { return QRect(QPoint(1920, 0), monitorSize); },
            .showsVideo = [this] { return m_video; },
            .rendering = [] { return itemOnShow(); },
            .putWindowBack = [this]() -> QCoro::Task<> {
                // Counted before it may throw, so a failed mend counts too. The pictures are
                // swapped after that point, so a failed mend leaves the screen as it was.
                ++m_mends;
                if (m_mendFails)
                    m_mendFails();
                m_screen->pictures = m_afterMend;
                co_return;
            },
        };
        return std::make_unique<ProofOfDisplay>(std::move(hooks), period, settleTime);
    }

private slots:
    void init()
    {
        m_lines.clear();
        m_mends = 0;
        m_video = false;
        m_fullScreen = true;
        m_mendFails = {};
        console::setSink([this](const QString &text, bool) { m_lines << text; });
    }

    void cleanup() { console::setSink({}); }

    void picture_data()
    {
        QTest::addColumn<QImage>("shown");
        QTest::addColumn<QImage>("shownAfterMend");
        QTest::addColumn<int>("mends");
        QTest::addColumn<QString>("reason");

        const QImage item = itemOnShow();
        const QImage window = covered(item, 0.5, 0.5, QColor(236, 236, 236));
        // The same quarter as the window above, but black: the area is equal and the reason has to
        // differ.
        const QImage blackArea = covered(item, 0.5, 0.5, Qt::black);
        QTest::newRow("the item on show") << item << item << 0 << QString();
        QTest::newRow("scaled and compressed") << scaledAndCompressed(item) << item << 0 << QString();
        // 3 % of the area is tolerated, with neither a mend nor a line, while the 25 % of the next
        // row is not.
        QTest::newRow("a small notice over a corner")
            << covered(item, 0.2, 0.15, Qt::white) << item << 0 << QString();
        QTest::newRow("a window over a quarter, put back") << window << item << 1 << QString();
        QTest::newRow("a window kept on top") << window << window << 1 << windowReason;
        QTest::newRow("a black area")
            << blackArea << blackArea << 1 << "a black area covers 25 % of the customer monitor";
        // A black monitor also differs from the slideshow everywhere, yet the black area is the
        // reason given.
        QTest::newRow("a black monitor") << plain(Qt::black) << plain(Qt::black) << 1
                                         << "a black area covers 100 % of the customer monitor";
        QTest::newRow("another picture") << plain(QColor(20, 40, 160)) << plain(QColor(20, 40, 160)) << 1
                                         << "100 % of the customer monitor shows something other than the "
                                            "slideshow (another window over it, or another picture)";
        // A null image stands for a grab that gave nothing. It is treated like a wrong picture:
        // one mend, one more look, then a failing verdict.
        QTest::newRow("nothing read")
            << QImage() << QImage() << 1 << "the customer monitor's picture could not be read";
    }

    void picture()
    {
        QFETCH(QImage, shown);
        QFETCH(QImage, shownAfterMend);
        QFETCH(int, mends);
        QFETCH(QString, reason);
        const auto proof = makeProof();
        QSignalSpy changes(proof.get(), &ProofOfDisplay::proofChanged);
        m_screen->pictures = {shown};
        m_afterMend = {shownAfterMend};

        test::waitFor(proof->check());
        QCOMPARE(m_mends, mends);
        // One look, and one more after the mend if there was one.
        QCOMPARE(m_screen->grabs, 1 + mends);
        // The area starts at x = 1920, so a grab that dropped the monitor's position would show
        // here.
        QCOMPARE(m_screen->lastArea, QRect(QPoint(1920, 0), monitorSize));
        QCOMPARE(proof->result().reason, reason);
        QCOMPARE(proof->result().isOk(), reason.isEmpty());
        // A new proof counts as fine, so a fine result is no change and sends no signal, even if
        // it took a mend to get there.
        QCOMPARE(changes.size(), reason.isEmpty() ? 0 : 1);
        QStringList expectedLines;
        // The line about the mend names what the first look found. In the row that is put back the
        // final reason is empty, hence windowReason.
        if (mends > 0)
            expectedLines << "Proof of display: " + (reason.isEmpty() ? windowReason : reason) +
                                 "; the window is put back.";
        if (!reason.isEmpty())
            expectedLines << "Proof of display is failing (screen): " + reason + ".";
        QCOMPARE(m_lines, expectedLines);
    }

    void video_data()
    {
        QTest::addColumn<QList<QImage>>("frames");
        QTest::addColumn<QString>("reason");
        QTest::newRow("playing") << QList<QImage>{videoFrame(0), videoFrame(1)} << QString();
        QTest::newRow("playing, compressed")
            << QList<QImage>{scaledAndCompressed(videoFrame(0)), scaledAndCompressed(videoFrame(1))}
            << QString();
        // The same frame twice: it is the lack of change between two grabs that fails, not what
        // the frame shows.
        QTest::newRow("standing still")
            << QList<QImage>{videoFrame(2), videoFrame(2)} << "the video on show stands still";
        // The two frames differ slightly, 4 against 10 of 255, and are still called black rather
        // than playing.
        QTest::newRow("black") << QList<QImage>{plain(QColor(4, 4, 4)), plain(QColor(10, 10, 10))}
                               << "the video on show is black";
    }

    void video()
    {
        QFETCH(QList<QImage>, frames);
        QFETCH(QString, reason);
        m_video = true;
        const auto proof = makeProof();
        m_screen->pictures = frames;
        // The mend changes nothing here, so a failing video keeps its reason after it.
        m_afterMend = frames;

        test::waitFor(proof->check());
        QCOMPARE(proof->result().reason, reason);
        QCOMPARE(m_mends, reason.isEmpty() ? 0 : 1);
        // A look at a video takes two grabs to compare, so one look makes 2 and a mend with a
        // second look makes 4. The frames do not resemble the picture from the rendering hook, and
        // a playing video passes all the same.
        QCOMPARE(m_screen->grabs, reason.isEmpty() ? 2 : 4);
    }

    // The window manager takes its time to restack: the monitor is looked at again until it is right.
    void aWindowPutBackSlowlyIsOk()
    {
        // The ten seconds are a limit, not a wait: the looking ends at the first right picture.
        const auto proof = makeProof(0ms, 10s);
        const QImage window = covered(itemOnShow(), 0.5, 0.5, Qt::white);
        m_screen->pictures = {window};
        m_afterMend = {window, window, itemOnShow()};
        test::waitFor(proof->check());
        QCOMPARE(m_mends, 1);
        // One grab finds the window; after the mend two still see it and the third sees the item:
        // 1 + 3 = 4.
        QCOMPARE(m_screen->grabs, 4);
        QVERIFY(proof->result().isOk());
    }

    // A window that cannot be put back is said so and the verdict is failing; the program's end
    // cuts the check without a word. Either way the next check runs.
    void aFailedMend()
    {
        QFETCH(bool, programEnds);
        const auto proof = makeProof();
        const QImage window = covered(itemOnShow(), 0.5, 0.5, Qt::white);
        m_screen->pictures = {window};
        m_afterMend = {window};
        m_mendFails = [programEnds] {
            if (programEnds)
                throw CancelledError(QStringLiteral("The program is ending."));
            throw PlatformError(QStringLiteral("Unable to move the window: there is no window."));
        };
        // check() deals with a PlatformError itself and returns as usual, but lets a
        // CancelledError through to its caller. The QVERIFY on programEnds in each branch fails
        // the row that took the wrong way.
        try {
            test::waitFor(proof->check());
            QVERIFY(!programEnds);
            QVERIFY(!proof->result().isOk());
            QCOMPARE(m_lines.at(1), "Proof of display could not put the window back: Unable to move the "
                                    "window: there is no window.");
        } catch (const CancelledError &) {
            QVERIFY(programEnds);
            QCOMPARE(m_lines.size(), 1);
        }
        // Counted from here, as the two rows need not have looked equally often. The right picture
        // then takes one grab and no mend.
        const int grabs = m_screen->grabs;
        m_mendFails = {};
        m_screen->pictures = {itemOnShow()};
        test::waitFor(proof->check());
        QCOMPARE(m_screen->grabs, grabs + 1);
        QVERIFY(proof->result().isOk());
    }

    // Qt Test finds the rows by the function's name with _data added, so it may stand after the
    // test.
    void aFailedMend_data()
    {
        QTest::addColumn<bool>("programEnds");
        QTest::newRow("the window service fails") << false;
        QTest::newRow("the program ends") << true;
    }

    // One line as the verdict starts failing, none while it stays so, one as it is fine again. The
    // window is put back once: not at every look while it stays failing.
    void oneLineAtEachTurnOfTheVerdict()
    {
        const auto proof = makeProof();
        QSignalSpy changes(proof.get(), &ProofOfDisplay::proofChanged);
        const QImage window = covered(itemOnShow(), 0.6, 0.6, Qt::white);
        // The verdict carries the source of its picture, and the lines name it in brackets: here
        // the window's own rendering, in picture() the screen.
        m_screen->source = ScreenPicture::Source::windowRendering;
        m_screen->pictures = {window};
        m_afterMend = {window};
        test::waitFor(proof->check());
        test::waitFor(proof->check());
        QCOMPARE(m_mends, 1);
        // The first check looks, mends and looks again; the second finds the verdict failing
        // already and just looks: 2 + 1 = 3.
        QCOMPARE(m_screen->grabs, 3);
        // Both lines come from the first check: the mend and the failing verdict.
        QCOMPARE(m_lines.size(), 2);
        QVERIFY2(m_lines.at(1).startsWith("Proof of display is failing (window's own rendering): ") &&
                     m_lines.at(1).contains("shows something other than the slideshow"),
                 qPrintable(m_lines.at(1)));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(proof->result().source, ScreenPicture::Source::windowRendering);

        m_screen->pictures = {itemOnShow()};
        test::waitFor(proof->check());
        QCOMPARE(m_mends, 1);
        QCOMPARE(m_lines.size(), 3);
        QCOMPARE(
            m_lines.at(2),
            "Proof of display: the customer monitor shows the slideshow again (window's own rendering).");
        QCOMPARE(changes.size(), 2);
        // The signal brings the new verdict as its argument; the second one sent is the recovery.
        QVERIFY(changes.at(1).at(0).value<ProofResult>().isOk());
    }

    // It looks every period while the slideshow is full screen, and not otherwise.
    void looksEveryPeriodWhileFullScreen()
    {
        // Set before the proof is made, so that its periodic look cannot find the slideshow full
        // screen too early.
        m_fullScreen = false;
        const auto proof = makeProof(20ms);
        m_screen->pictures = {plain(Qt::black)};
        // Even a check asked for directly takes no grab while the slideshow is not full screen.
        test::waitFor(proof->check());
        QCOMPARE(m_screen->grabs, 0);

        m_fullScreen = true;
        QSignalSpy changes(proof.get(), &ProofOfDisplay::proofChanged);
        // Nobody calls check() from here on, so the signal has to come from the proof's own
        // periodic look.
        QVERIFY(changes.wait());
        QVERIFY(!proof->result().isOk());
        // The failing look takes one grab before the mend and one after it. Further periods may
        // add more, so this is a lower bound.
        QVERIFY(m_screen->grabs >= 2);
    }

    void periodFromSetting_data()
    {
        // An optional, so that no stored value (60 seconds) stays distinct from a stored "0"
        // (off); neither writes a line. Text that is no number and a negative number fall back to
        // 60 seconds with a line quoting the value.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none") << std::optional<QString>() << 60 << QStringList();
        QTest::newRow("30") << std::optional<QString>("30") << 30 << QStringList();
        QTest::newRow("off") << std::optional<QString>("0") << 0 << QStringList();
        QTest::newRow("not a number")
            << std::optional<QString>("soon") << 60
            << QStringList{"The setting proofOfDisplaySeconds is \"soon\", not a number of seconds: proof of "
                           "display looks every 60 seconds."};
        QTest::newRow("negative") << std::optional<QString>("-5") << 60
                                  << QStringList{
                                         "The setting proofOfDisplaySeconds is \"-5\", not a number of "
                                         "seconds: proof of display looks every 60 seconds."};
    }

    void periodFromSetting()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(int, seconds);
        QFETCH(QStringList, lines);
        QCOMPARE(ProofOfDisplay::periodFromSetting(stored), std::chrono::seconds(seconds));
        QCOMPARE(m_lines, lines);
    }
};

QTEST_MAIN(TestProofOfDisplay)
#include "test_proof_of_display.moc"
