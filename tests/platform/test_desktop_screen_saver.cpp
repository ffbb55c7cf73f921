/*
 * Gives the desktop's inhibitor a set of ways whose answers are fixed in advance and checks what
 * reaches the console. Each data row lists what the ways report; the saver takes ownership of them
 * and is switched on and off repeatedly while a sink collects the lines. The ways answer within
 * the call, so the lines are compared directly, without waiting.
 */
#include "core/console.h"
#include "platform/unix/desktop_screen_saver.h"

#include <QTest>

using namespace vantra;

namespace {

// A way that holds or not, as told, and answers at once.
class StandInWay final : public ScreenSaverWay
{
public:
    explicit StandInWay(bool holds) : m_holds(holds) {}
    void setInhibited(bool inhibited) override
    {
        // Only a request to inhibit has an outcome; a release reports nothing.
        if (inhibited)
            reportOutcome(m_holds);
    }

private:
    bool m_holds;
};

const QString noneLine = QStringLiteral(
    "The screen saver cannot be held off on this desktop: it offers neither the X screen saver, nor "
    "org.freedesktop.ScreenSaver, nor the desktop portal's Inhibit, nor Wayland's idle inhibitor.");

} // namespace

// When the desktop offers no way at all to hold off its screen saver, the console says so once.
class TestDesktopScreenSaver : public QObject
{
    Q_OBJECT

    QStringList m_lines;

private slots:
    void init()
    {
        m_lines.clear();
        console::setSink([this](const QString &text, bool) { m_lines << text; });
    }
    void cleanup() { console::setSink({}); }

    void oneLineOnceWhenNoWayHolds_data()
    {
        QTest::addColumn<QList<bool>>("holds");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none holds") << QList<bool>{false, false, false, false} << QStringList{noneLine};
        // A single way that holds, here the third of four, is enough for silence.
        QTest::newRow("one holds") << QList<bool>{false, false, true, false} << QStringList{};
        QTest::newRow("all hold") << QList<bool>{true, true, true, true} << QStringList{};
    }

    void oneLineOnceWhenNoWayHolds()
    {
        QFETCH(QList<bool>, holds);
        QFETCH(QStringList, lines);
        std::vector<std::unique_ptr<ScreenSaverWay>> list;
        for (const bool h : holds)
            list.push_back(std::make_unique<StandInWay>(h));
        DesktopScreenSaver saver(std::move(list));
        // Three rounds, since a message printed on every failed attempt would pass unnoticed with
        // just one.
        for (int round = 0; round < 3; ++round) {
            saver.setInhibited(true);
            saver.setInhibited(false);
        }
        QCOMPARE(m_lines, lines);
    }
};

QTEST_GUILESS_MAIN(TestDesktopScreenSaver)
#include "test_desktop_screen_saver.moc"
