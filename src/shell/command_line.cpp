#include "command_line.h"

#include "core/application_identity.h"
#include "core/console.h"
#include "platform/api/instance_lock.h"
#include "services/services.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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
    parser.addOption(help);
    parser.addOption(version);
    for (const CommandInfo &info : commands()) {
        parser.addOption(QCommandLineOption(
            info.option, QStringLiteral("Does what the tray's \"%1\" does.").arg(info.label)));
    }

    QStringList ours{applicationName()};
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("--")) || isShortHelpOrVersion(argument))
            ours << argument;
    }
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
        return {.command = {},
                .error = {},
                .text = QStringLiteral("Usage: ") + applicationName() +
                        text.mid(text.indexOf(QLatin1String(" [options]"))).trimmed().prepend(u' ')};
    }
    if (parser.isSet(version))
        return {.command = {}, .error = {}, .text = applicationName() + u' ' + applicationVersion()};

    Request request;
    for (const CommandInfo &info : commands()) {
        if (!parser.isSet(info.option))
            continue;
        if (request.command || parser.optionNames().size() > 1)
            return {.command = {},
                    .error =
                        QStringLiteral("One option at a time: vantra-cfd takes one of %1.").arg(optionList()),
                    .text = {}};
        request.command = info.command;
    }
    return request;
}

QCoro::Task<> handOver(Command command)
{
    const bool handed = co_await services::instanceLock().send(commandInfo(command).key);
    if (!handed)
        console::line(
            QStringLiteral("Vantra CFD is not running, so %1 has nothing to act on.").arg(optionOf(command)));
    // Queued: the event loop may not run yet, and an exit before it starts is lost.
    QTimer::singleShot(0, QCoreApplication::instance(), [handed] { QCoreApplication::exit(handed ? 0 : 1); });
}

} // namespace vantra::commandLine
