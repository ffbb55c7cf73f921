/*
 * Runs a copy of the autostart script under /bin/sh in a temporary directory and checks its
 * output, its exit code and the calls it made to systemctl. The copy lies in lib beside a small
 * script in the program's place, while bin, the whole PATH, holds dirname and, in the rows that
 * want it, a systemctl. That systemctl appends its arguments to a log file, which is compared once
 * the script has ended.
 */
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that QFile creates is not executable, so the owner's execute bit is added. Closing first
// hands the buffered text to the system before anything runs the script.
bool writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + body);
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

} // namespace

// The autostart entry's start at login: it hands over to the systemd user unit where the unit is
// enabled, and starts the program itself everywhere else, so that the two never both start it.
// systemctl is a stand-in that writes down what it is asked and says whether the unit is enabled.
class TestAutostartHandover : public QObject
{
    Q_OBJECT

private slots:
    void startsTheDisplayOnce_data()
    {
        QTest::addColumn<bool>("haveSystemctl");
        QTest::addColumn<int>("isEnabledStatus");
        QTest::addColumn<QByteArray>("systemctlComplains");
        QTest::addColumn<QByteArray>("systemctlAsked");
        QTest::addColumn<QByteArray>("programSays");

        // The order of the three calls counts: the session's variables must reach the user manager
        // before the start, since a unit gets the environment its manager has by then. The program
        // itself must print nothing here.
        QTest::newRow("unit enabled")
            << true << 0 << QByteArray()
            << QByteArray("--user --quiet is-enabled vantra-cfd.service\n"
                          "--user import-environment DISPLAY WAYLAND_DISPLAY XAUTHORITY "
                          "XDG_CURRENT_DESKTOP XDG_SESSION_TYPE\n"
                          "--user start vantra-cfd.service\n")
            << QByteArray();
        QTest::newRow("unit not enabled")
            << true << 1 << QByteArray() << QByteArray("--user --quiet is-enabled vantra-cfd.service\n")
            << QByteArray("program started: --from-test\n");
        // systemctl's answer when the session has no user manager to ask.
        QTest::newRow("no user manager")
            << true << 1 << QByteArray("Failed to connect to bus: No medium found")
            << QByteArray("--user --quiet is-enabled vantra-cfd.service\n")
            << QByteArray("program started: --from-test\n");
        // No systemctl is written for this row, so its status of 0 goes unused.
        QTest::newRow("no systemd") << false << 0 << QByteArray() << QByteArray()
                                    << QByteArray("program started: --from-test\n");
    }
    void startsTheDisplayOnce()
    {
        QFETCH(bool, haveSystemctl);
        QFETCH(int, isEnabledStatus);
        QFETCH(QByteArray, systemctlComplains);
        QFETCH(QByteArray, systemctlAsked);
        QFETCH(QByteArray, programSays);

        QTemporaryDir dir;
        const QString installed = dir.filePath(QStringLiteral("lib"));
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(installed) && QDir().mkpath(bin));
        const QString autostart = installed + QStringLiteral("/vantra-cfd-autostart");
        QVERIFY(QFile::copy(QStringLiteral(VANTRA_AUTOSTART_SCRIPT), autostart));
        QVERIFY(QFile::setPermissions(autostart, QFile::permissions(autostart) | QFileDevice::ExeOwner));
        // This directory is not on the PATH, so the script has to reach the program by its path.
        // "$*" shows whether --from-test was passed on.
        QVERIFY(writeScript(installed + QStringLiteral("/vantra-cfd"), "echo \"program started: $*\"\n"));
        const QString asked = dir.filePath(QStringLiteral("systemctl-asked"));
        if (haveSystemctl) {
            // The third argument decides. In "--user --quiet is-enabled vantra-cfd.service" it is
            // is-enabled, so the complaint goes to stderr and the row's status becomes the exit
            // code. In "--user start vantra-cfd.service" it is the unit's name, so the test
            // succeeds and the exit code is 0. An empty complaint still writes a blank line to
            // stderr.
            QVERIFY(writeScript(bin + QStringLiteral("/systemctl"),
                                "echo \"$*\" >>'" + asked.toLocal8Bit() +
                                    "'\n"
                                    "[ \"$3\" != is-enabled ] || { echo '" +
                                    systemctlComplains + "' >&2; exit " +
                                    QByteArray::number(isEnabledStatus) + "; }\n"));
        }
        // Only what the script needs besides systemctl, so that the machine's own systemctl stays out.
        for (const char *tool : {"dirname"}) {
            // Looked up on this process's own PATH, then linked into bin under its plain name.
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            QVERIFY(!path.isEmpty());
            QVERIFY(QFile::link(path, bin + u'/' + QString::fromLatin1(tool)));
        }

        QProcess start;
        // Begins empty, so the script inherits nothing of the session the test runs in. Of the
        // five variables it is to import, DISPLAY alone is set.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), bin);
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":7"));
        start.setProcessEnvironment(environment);
        start.start(QStringLiteral("/bin/sh"), {autostart, QStringLiteral("--from-test")});
        QVERIFY(start.waitForFinished(30000));
        // Has to be empty even though the systemctl above writes to stderr when asked is-enabled,
        // so the script must keep that output to itself.
        QCOMPARE(start.readAllStandardError(), QByteArray());
        // A unit that is not enabled is no failure: the script ends with 0 also where is-enabled
        // answered 1.
        QCOMPARE(start.exitCode(), 0);
        QCOMPARE(start.readAllStandardOutput(), programSays);

        QFile log(asked);
        // The log file comes into being with the first call, so its absence shows that systemctl
        // was not run. Where it exists, the whole of it is compared, so one call too many fails as
        // well.
        if (systemctlAsked.isEmpty()) {
            QVERIFY(!log.exists());
            return;
        }
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), systemctlAsked);
    }
};

QTEST_GUILESS_MAIN(TestAutostartHandover)
#include "test_autostart_handover.moc"
