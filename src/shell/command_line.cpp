/*
 * Parses the arguments of a start into a Request, and carries out the requests that need the
 * running program. Command options, help and error lines draw on commands(), so they name the same
 * commands. parse() only builds and returns values; handOver() and askStatus() go through
 * InstanceLock, then queue the end of the event loop with an exit status.
 */
#include "command_line.h"

#include "core/application_identity.h"
#include "core/console.h"
#include "health/status_line.h"
#include "platform/api/instance_lock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace vantra::commandLine {
namespace {

// The short forms of --help and --version, which Qt itself does not take.
bool isShortHelpOrVersion(const QString &argument)
{
    return argument == QLatin1String("-h") || argument == QLatin1String("-?") ||
           argument == QLatin1String("-v");
}

} // namespace

QString optionList()
{
    // The last name is joined with " or ", the others with commas: three names read "--a, --b or
    // --c". The wording counts on at least two commands, and last() on at least one.
    QStringList names;
    for (const CommandInfo &info : commands())
        names << optionOf(info.command);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + names.last();
}

QString optionOf(Command command)
{
    return QStringLiteral("--") + commandInfo(command).option;
}

Request parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the tenant's campaign full screen on the customer's monitor. Started "
                       "again with one of the options below, it hands that command to the program "
                       "that runs, as its tray menu would."));
    // Qt's addHelpOption would add --help-all, whose Qt options this parser never sees.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("?"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version."));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Prints the running program's health in one line, as a "
                                                   "monitoring plugin does; exit status 0 ok, 1 degraded, "
                                                   "2 failing, 3 not running."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("With --status: prints the whole health as JSON."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(status);
    parser.addOption(json);
    for (const CommandInfo &info : commands()) {
        parser.addOption(QCommandLineOption(
            info.option, QStringLiteral("Does what the tray's \"%1\" does.").arg(info.label)));
    }

    // QCommandLineParser skips the first entry as the program's name, so one is put in front. Of
    // "-platform offscreen --refresh" only "--refresh" is kept; "-platform" would make the parse
    // fail.
    QStringList ours{applicationName()};
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("--")) || isShortHelpOrVersion(argument))
            ours << argument;
    }
    // parse() reports a failure by its result, where process() would print and end the program
    // itself. It is checked before help and version, so "--help --bogus" gives the error and not
    // the help.
    if (!parser.parse(ours)) {
        const QStringList unknown = parser.unknownOptionNames();
        // Qt's own words where the option is known but misused ("--refresh=now").
        const QString what = unknown.isEmpty() ? parser.errorText()
                                               : QStringLiteral("Unknown option --%1:").arg(unknown.first());
        return {.command = {},
                .error = QStringLiteral("%1 vantra-cfd takes one of %2.").arg(what, optionList()),
                .text = {}};
    }
    if (parser.isSet(help)) {
        // Qt names the program by its path, or by a placeholder before an application object exists.
        const QString text = parser.helpText();
        // Everything before " [options]" is replaced by the plain name, so "Usage: /usr/bin/x
        // [options]" loses its path. trimmed() also takes the leading space, which prepend() puts
        // back.
        return {.command = {},
                .error = {},
                .text = QStringLiteral("Usage: ") + applicationName() +
                        text.mid(text.indexOf(QLatin1String(" [options]"))).trimmed().prepend(u' ')};
    }
    if (parser.isSet(version))
        return {.command = {}, .error = {}, .text = applicationName() + u' ' + applicationVersion()};

    Request request;
    request.status = parser.isSet(status);
    request.json = parser.isSet(json);
    // Past this check json implies status, which the count below relies on.
    if (request.json && !request.status)
        return {.command = {},
                .error = QStringLiteral("--json goes with --status: vantra-cfd --status --json."),
                .text = {}};
    // optionNames() holds an entry for each time an option is given. "--status --json" makes 2
    // against a limit of 2 and passes; "--status --refresh" and "--status --status" make 2 against
    // a limit of 1 and are refused.
    if (request.status && parser.optionNames().size() > (request.json ? 2 : 1))
        return {.command = {},
                .error =
                    QStringLiteral("One option at a time: vantra-cfd takes one of %1.").arg(optionList()),
                .text = {}};
    for (const CommandInfo &info : commands()) {
        if (!parser.isSet(info.option))
            continue;
        // The count refuses two different commands at the first one found, and also "--refresh
        // --refresh", which makes 2 entries for one command.
        if (request.command || parser.optionNames().size() > 1)
            return {.command = {},
                    .error =
                        QStringLiteral("One option at a time: vantra-cfd takes one of %1.").arg(optionList()),
                    .text = {}};
        request.command = info.command;
    }
    return request;
}

QCoro::Task<> handOver(Command command, InstanceLock &lock)
{
    const bool handed = co_await lock.send(commandInfo(command).key);
    if (!handed)
        console::line(
            QStringLiteral("Vantra CFD is not running, so %1 has nothing to act on.").arg(optionOf(command)));
    // Queued: the event loop may not run yet, and an exit before it starts is lost.
    QTimer::singleShot(0, QCoreApplication::instance(), [handed] { QCoreApplication::exit(handed ? 0 : 1); });
}

QCoro::Task<> askStatus(bool json, InstanceLock &lock)
{
    const std::optional<QByteArray> answer = co_await lock.ask(QStringLiteral("status"));
    // An answer that is empty or no JSON object becomes an empty object here, which the second
    // branch takes for a program still starting. No answer at all is told apart by the optional.
    const QJsonObject health = QJsonDocument::fromJson(answer.value_or(QByteArray())).object();
    // Kept for a starting program too; only the last branch, with a health to judge, changes it.
    int exitStatus = statusLine::notRunning;
    if (!answer) {
        console::line(statusLine::notRunningLine());
    } else if (health.isEmpty()) {
        // Running, but not yet far enough to know its health.
        console::line(QStringLiteral("VANTRA-CFD UNKNOWN - Vantra CFD is starting"));
    } else {
        console::line(json
                          ? QString::fromUtf8(QJsonDocument(health).toJson(QJsonDocument::Indented)).trimmed()
                          : statusLine::of(health));
        exitStatus = statusLine::exitStatusOf(health);
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [exitStatus] { QCoreApplication::exit(exitStatus); });
}

} // namespace vantra::commandLine
