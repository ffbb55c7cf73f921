/*
 * Checks how a list of start arguments becomes a commandLine::Request, by calling
 * commandLine::parse directly without starting the program. A request carries a command, an error,
 * a text to print or the status flags, and the tests check that these don't mix: help and version
 * come with no command and no error, and a refused line has an error. The expected help options
 * are taken from commands(), the same table whose entries must each have an option.
 */
#include "core/application_identity.h"
#include "core/commands.h"
#include "shell/command_line.h"

#include <QTest>

using namespace vantra;

// The options of a second start: each stands for one tray command; anything else starting with
// "--" is refused with a line that names them, and what Qt takes ("-platform wayland") is left.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // An empty optional means that no command was asked for. That alone is no error: no arguments
    // at all, or only Qt's own, give neither a command nor a message.
    void parse_data()
    {
        // Shared by the two refusals below, so both must list the same options in the same order
        // and wording.
        const QString names =
            QStringLiteral("--move-to-primary, --move-to-secondary, --toggle-fullscreen, --refresh, "
                           "--settings or --exit");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<Command>>("command");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{} << std::optional<Command>() << QString();
        QTest::newRow("Qt's own") << QStringList{"-platform", "wayland"} << std::optional<Command>()
                                  << QString();
        QTest::newRow("refresh") << QStringList{"--refresh"} << std::optional(Command::refresh) << QString();
        QTest::newRow("settings") << QStringList{"--settings"} << std::optional(Command::settings)
                                  << QString();
        QTest::newRow("move to primary")
            << QStringList{"--move-to-primary"} << std::optional(Command::moveToPrimary) << QString();
        QTest::newRow("move to secondary")
            << QStringList{"--move-to-secondary"} << std::optional(Command::moveToSecondary) << QString();
        QTest::newRow("toggle") << QStringList{"--toggle-fullscreen"}
                                << std::optional(Command::toggleFullScreen) << QString();
        // The command is found behind Qt's option and its value, so it needn't come first.
        QTest::newRow("exit, beside Qt's")
            << QStringList{"-platform", "xcb", "--exit"} << std::optional(Command::exit) << QString();
        // The message repeats the option as it was typed, and no command is guessed from it.
        QTest::newRow("misspelt") << QStringList{"--refesh"} << std::optional<Command>()
                                  << "Unknown option --refesh: vantra-cfd takes one of " + names + ".";
        // Both options are valid by themselves. Together they are refused, and neither the first
        // nor the last one wins.
        QTest::newRow("two") << QStringList{"--refresh", "--exit"} << std::optional<Command>()
                             << "One option at a time: vantra-cfd takes one of " + names + ".";
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<Command>, command);
        QFETCH(QString, error);
        const commandLine::Request request = commandLine::parse(arguments);
        // Compared for the refused rows as well, so an error never comes with a command that a
        // caller might still carry out.
        QCOMPARE(request.command, command);
        QCOMPARE(request.error, error);
    }

    void helpListsTheOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--help") << QStringList{"--help"};
        QTest::newRow("-h") << QStringList{"-h"};
        // Help is recognised after Qt's arguments too.
        QTest::newRow("-?, beside Qt's") << QStringList{"-platform", "offscreen", "-?"};
    }

    void helpListsTheOptions()
    {
        QFETCH(QStringList, arguments);
        const commandLine::Request request = commandLine::parse(arguments);
        QCOMPARE(request.command, std::nullopt);
        QCOMPARE(request.error, QString());
        QVERIFY2(request.text.startsWith("Usage: vantra-cfd [options]"), qPrintable(request.text));
        // --help and --version are added by hand, as the loop supplies only the options of
        // commands(). A command added to that table is therefore expected in the help without a
        // change here.
        QStringList expected{"--help", "--version"};
        for (const CommandInfo &info : commands())
            expected << "--" + info.option;
        for (const QString &option : expected)
            QVERIFY2(request.text.contains(option), qPrintable(option + " missing from:\n" + request.text));
        // The help also has to contain this quoted label, which the loop over the options wouldn't
        // notice.
        QVERIFY2(request.text.contains("\"Refresh Images\""), qPrintable(request.text));
    }

    void versionNamesTheProgramAndItsBuild()
    {
        // The long and the short form must give the same text, compared in full.
        for (const QString &argument : {QStringLiteral("--version"), QStringLiteral("-v")}) {
            const commandLine::Request request = commandLine::parse({argument});
            QCOMPARE(request.command, std::nullopt);
            QCOMPARE(request.error, QString());
            QCOMPARE(request.text, "vantra-cfd " + applicationVersion());
        }
        // Without this, an empty version would still satisfy the comparison above.
        QVERIFY(!applicationVersion().isEmpty());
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
        // --json only shapes the output of --status, so alone it is refused.
        QTest::newRow("JSON alone") << QStringList{"--json"} << false << true << true;
        QTest::newRow("with a command") << QStringList{"--status", "--refresh"} << true << false << true;
        // The same pair as in the row before, in the other order: the refusal doesn't depend on
        // which comes first.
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
        // For a refused line only the presence of an error is checked. The status and json columns
        // of those rows are not compared.
        if (!refused) {
            QCOMPARE(request.status, status);
            QCOMPARE(request.json, json);
            QCOMPARE(request.command, std::nullopt);
        }
    }

    void everyTrayCommandHasAnOption()
    {
        // An empty option would turn the help test's expected text into a bare "--", which any
        // long option contains, so a command without one has to be caught here.
        for (const CommandInfo &info : commands())
            QVERIFY2(!info.option.isEmpty(), qPrintable(info.key));
    }
};

// Needs only a QCoreApplication, as parsing opens no window and so runs without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
