/*
 * Checks the log file kept beside the console: its place, the time stamps, rotation, the cutting
 * of long entries, and the handling of paths that cannot be written. Some tests append to a
 * LogFile directly, others install one in the console along with a sink that collects what the
 * console shows. The file is then read back with linesOf() and compared without its stamps. Log
 * file and sink are global to the console, so cleanup() removes both after each test.
 */
#include "core/console.h"
#include "core/log_file.h"
#include "core/qt_messages.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace vantra;

namespace {

// A file that cannot be opened gives no lines, while an empty one gives a single empty line.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // "a\nb\n" must give two lines; without the cut, split() would add an empty third.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

// The line as written to the console, behind the local time of its writing.
QString unstamped(const QString &logLine)
{
    // Ten characters of date, a space, twelve of time with milliseconds and a space make 24, the
    // number the size calculations below rely on.
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    const QRegularExpressionMatch match = stamp.match(logLine);
    // A line without a stamp is marked instead of passed through, so that a comparison with the
    // plain text fails and shows why.
    return match.hasMatch() ? logLine.mid(match.capturedLength())
                            : QStringLiteral("<no time stamp> ") + logLine;
}

QStringList unstamped(const QStringList &logLines)
{
    QStringList result;
    for (const QString &line : logLines)
        result << unstamped(line);
    return result;
}

} // namespace

// The temporary home lasts for all tests and is not emptied between them, so those that write
// there use paths of their own.
class TestLogFile : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;

private slots:
    void cleanup()
    {
        // Runs after a failed test as well, so a sink that refers to a finished test's locals is
        // not called by the next one.
        console::setLogFile(nullptr);
        console::setSink({});
    }

    void standardPathIsPerUserState()
    {
#if defined(Q_OS_WIN)
        const QString expected = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA")) + '/' +
                                 QCoreApplication::organizationName() + "/vantra-cfd/vantra-cfd.log";
#elif QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
        // Qt offers a state location from 6.7 on; with older versions the log lies in the data
        // folder.
        const QString expected = m_home.path() + "/.local/state/Vantra/vantra-cfd/vantra-cfd.log";
#else
        const QString expected = m_home.path() + "/.local/share/Vantra/vantra-cfd/vantra-cfd.log";
#endif
        QCOMPARE(LogFile::standardPath(), expected);
    }

    void consoleLinesAreLoggedWithTimeAndUnchangedOnTheConsole()
    {
        const QString path = m_home.path() + "/state/logged.log";
        QStringList console;
        // The prefix is added only here, to show which lines came as errors. The log gets the bare
        // text for both kinds.
        console::setSink(
            [&](const QString &text, bool isError) { console << (isError ? "error: " : "") + text; });
        console::setLogFile(std::make_unique<LogFile>(path));

        console::line(QStringLiteral("Secondary display: VIRTUAL-2"));
        console::error(QStringLiteral("Tray icon could not be set up: no tray"));
        console::line(QStringLiteral("[http://a/1.jpg,\nhttp://a/2.jpg] ünïcode"));

        QCOMPARE(console,
                 QStringList({"Secondary display: VIRTUAL-2", "error: Tray icon could not be set up: no tray",
                              "[http://a/1.jpg,\nhttp://a/2.jpg] ünïcode"}));
        // The entry with a line break is one call on the console but two lines in the log, both
        // with a stamp.
        QCOMPARE(unstamped(linesOf(path)),
                 QStringList({"Secondary display: VIRTUAL-2", "Tray icon could not be set up: no tray",
                              "[http://a/1.jpg,", "http://a/2.jpg] ünïcode"}));

        // A later run appends to the same file.
        console::setLogFile(std::make_unique<LogFile>(path));
        console::line(QStringLiteral("again"));
        // Four lines from the first run, as the list above shows, and the new one.
        QCOMPARE(linesOf(path).size(), 5);
        QCOMPARE(unstamped(linesOf(path).last()), QStringLiteral("again"));
    }

    // A second start writes its line into the log of the running program; neither overwrites the other.
    void linesOfTwoProcessesFollowEachOther()
    {
        const QString path = m_home.path() + "/shared/vantra-cfd.log";
        LogFile running(path);
        LogFile secondStart(path);
        running.append(QStringLiteral("running"));
        secondStart.append(QStringLiteral("already running"));
        running.append(QStringLiteral("still running"));
        // The lines alternate only if each object writes at the current end of the file, not at a
        // position it remembers. Both objects are still open here, so an entry must reach the file
        // as soon as it is appended.
        QCOMPARE(unstamped(linesOf(path)), QStringList({"running", "already running", "still running"}));
    }

    void rotatesToOnePredecessor()
    {
        const QString path = m_home.path() + "/rotation/vantra-cfd.log";
        const qint64 maxBytes = 300;
        // A line takes 40 bytes, its line break included: seven make 280, and an eighth would
        // reach 320, over the bound of 300.
        LogFile log(path, maxBytes);
        // 24 bytes of stamp and 16 of text: 7 lines fit in a file.
        for (int i = 0; i < 50; ++i)
            log.append(QStringLiteral("line number %1").arg(i, 3, 10, QChar(u'0')));

        QVERIFY(QFileInfo(path).size() <= maxBytes);
        QVERIFY(QFileInfo(path + ".1").size() <= maxBytes);
        // Rotation replaces the earlier ".1" file, so no further files pile up however many lines
        // are written.
        QCOMPARE(QDir(m_home.path() + "/rotation").entryList(QDir::Files),
                 QStringList({"vantra-cfd.log", "vantra-cfd.log.1"}));
        // Together the two files hold the newest lines, in order, without a gap.
        const QStringList kept = unstamped(linesOf(path + ".1")) + unstamped(linesOf(path));
        // A full predecessor alone holds seven lines. The check also keeps the loop below from
        // passing because nothing was read.
        QVERIFY2(kept.size() >= 7, qPrintable(kept.join(u'|')));
        // The last line written is number 49, so the first one kept is 50 minus their count. With
        // seven lines to a file, 49 lines fill seven files and the last starts an eighth: 8 lines
        // are kept, 042 to 049.
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(kept[i], QStringLiteral("line number %1").arg(50 - kept.size() + i, 3, 10, QChar(u'0')));
    }

    void anEntryLargerThanTheBoundIsCut()
    {
        const QString path = m_home.path() + "/large/vantra-cfd.log";
        LogFile log(path, 100);
        log.append(QStringLiteral("short"));
        // 400 bytes in UTF-8, two for each character. Beside the stamp and the line break 100 - 24
        // - 1 = 75 bytes remain, room for 37 whole characters at most.
        log.append(QString(200, QChar(u'é')));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() <= 100);
        QVERIFY(bytes.endsWith('\n'));
        const QString text = QString::fromUtf8(bytes);
        // Half a character would decode to the replacement character and encode back to other
        // bytes.
        QCOMPARE(text.toUtf8(), bytes); // cut at a character boundary
        // Asks for ten characters only, to show that the start of the entry is kept without fixing
        // the exact place of the cut.
        QVERIFY(unstamped(text.trimmed()).startsWith(QString(10, QChar(u'é'))));
        // The large entry does not fit behind the 30 bytes of "short", so the file is rotated
        // first and the earlier line is not lost.
        QCOMPARE(unstamped(linesOf(path + ".1")), QStringList({"short"}));
    }

    void anUnwritableLogNeverStopsTheConsole_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("logPath");
        // Plain files and directories in the way: they block root as well.
        QTest::newRow("folder is a file") << "blocked"
                                          << "blocked/vantra-cfd.log";
        QTest::newRow("log is a folder") << "blocked/vantra-cfd.log/"
                                         << "blocked/vantra-cfd.log";
    }

    void anUnwritableLogNeverStopsTheConsole()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, logPath);
        // A new folder for each row, since both rows block the same path in different ways.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A slash at the end of the blocker asks for a directory, anything else for an empty file.
        if (blocker.endsWith(u'/')) {
            QVERIFY(QDir(dir.path()).mkpath(blocker));
        } else {
            QFile file(dir.filePath(blocker));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString path = dir.filePath(logPath);
        QStringList console;
        console::setSink([&](const QString &text, bool) { console << text; });
        console::setLogFile(std::make_unique<LogFile>(path));

        console::line(QStringLiteral("first"));
        console::line(QStringLiteral("second"));
        QCOMPARE(console, QStringList({"first", "second"}));

        // Once the way is clear, the next line is written.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        // "blocked" is a plain file in one row and a directory in the other, and they are removed
        // by different calls.
        QVERIFY(QFileInfo(blocked).isDir() ? QDir(blocked).removeRecursively() : QFile::remove(blocked));
        // The folder "blocked" no longer exists in either row, so this write has to create it, and
        // the log must be tried again after its earlier failures.
        console::line(QStringLiteral("third"));
        // The first two lines were shown on the console only; they are not kept back and written
        // later.
        QCOMPARE(unstamped(linesOf(path)), QStringList({"third"}));
        console::setLogFile(nullptr); // closed before its folder goes: Windows removes no open file
    }

    // Last: the program's handler stays installed. Qt's warnings, told again at every turn of a
    // video the back-end cannot play, and from its threads, reach the log once and no console.
    void qtWarningsGoToTheLogOnce()
    {
        const QString path = m_home.path() + "/state/qt.log";
        QStringList console;
        console::setSink([&](const QString &text, bool) { console << text; });
        console::setLogFile(std::make_unique<LogFile>(path));
        routeQtWarningsToTheLog();

        const QLoggingCategory player("qt.multimedia.player");
        for (int turn = 0; turn < 3; ++turn)
            qCWarning(player) << "No decoder available for type 'text/html'.";
        // The caller owns the thread that create() returns. It uses the category by reference, so
        // it has to end before this slot does.
        std::unique_ptr<QThread> backEnd(QThread::create(
            [&player] { qCWarning(player) << "No decoder available for type 'text/html'."; }));
        backEnd->start();
        // Waiting makes sure the thread's message has been handled before the log is read.
        QVERIFY(backEnd->wait());
        // Sent without a category of its own, so the expected line has no category name between
        // "Qt: " and the text.
        qWarning("QNetworkReplyImplPrivate::error: Internal problem, this method must only be called once.");

        QCOMPARE(console, QStringList());
        // Four equal warnings, three from this thread and one from the other, leave a single line.
        QCOMPARE(unstamped(linesOf(path)),
                 QStringList({"Qt: qt.multimedia.player: No decoder available for type 'text/html'.",
                              "Qt: QNetworkReplyImplPrivate::error: Internal problem, this method must only "
                              "be called once."}));
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "test_log_file.moc"
