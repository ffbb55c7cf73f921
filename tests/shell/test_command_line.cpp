#include "shell/command_line.h"
#include "shell/tray/system_tray.h"

#include <QTest>

using namespace vantra;

// The options of a second start: each stands for one tray command; anything else starting with
// "--" is refused with a line that names them, and what Qt takes ("-platform wayland") is left.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        const QString names =
            QStringLiteral("--move-to-primary, --move-to-secondary, --toggle-fullscreen, --refresh, "
                           "--settings or --exit");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{} << QString() << QString();
        QTest::newRow("Qt's own") << QStringList{"-platform", "wayland"} << QString() << QString();
        QTest::newRow("refresh") << QStringList{"--refresh"} << trayKeys::refresh << QString();
        QTest::newRow("settings") << QStringList{"--settings"} << trayKeys::settings << QString();
        QTest::newRow("move to primary")
            << QStringList{"--move-to-primary"} << trayKeys::movePrimary << QString();
        QTest::newRow("move to secondary")
            << QStringList{"--move-to-secondary"} << trayKeys::moveSecondary << QString();
        QTest::newRow("toggle") << QStringList{"--toggle-fullscreen"} << trayKeys::toggleFullScreen
                                << QString();
        QTest::newRow("exit, beside Qt's")
            << QStringList{"-platform", "xcb", "--exit"} << trayKeys::exit << QString();
        QTest::newRow("misspelt") << QStringList{"--refesh"} << QString()
                                  << "Unknown option --refesh: vantra-cfd takes one of " + names + ".";
        QTest::newRow("two") << QStringList{"--refresh", "--exit"} << QString()
                             << "One option at a time: vantra-cfd takes one of " + names + ".";
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        QFETCH(QString, error);
        const commandLine::Request request = commandLine::parse(arguments);
        QCOMPARE(request.command, command);
        QCOMPARE(request.error, error);
    }

    // --status asks for the health line, --status --json for all of it; neither goes with a command.
    void status_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("status");
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("refused");
        QTest::newRow("status") << QStringList{"--status"} << true << false << false;
        QTest::newRow("status as JSON") << QStringList{"--status", "--json"} << true << true << false;
        QTest::newRow("JSON alone") << QStringList{"--json"} << false << true << true;
        QTest::newRow("with a command") << QStringList{"--status", "--refresh"} << true << false << true;
        QTest::newRow("after a command") << QStringList{"--refresh", "--status"} << true << false << true;
    }
    void status()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, status);
        QFETCH(bool, json);
        QFETCH(bool, refused);
        const commandLine::Request request = commandLine::parse(arguments);
        QCOMPARE(request.error.isEmpty(), !refused);
        if (!refused) {
            QCOMPARE(request.status, status);
            QCOMPARE(request.json, json);
            QVERIFY(request.command.isEmpty());
        }
    }

    void everyTrayCommandHasAnOption()
    {
        for (const TrayMenuItem &item : trayMenuItems()) {
            if (!item.isSeparator())
                QVERIFY2(!commandLine::optionFor(item.key).isEmpty(), qPrintable(item.key));
        }
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
