#include "command_line.h"

#include "core/console.h"
#include "health/status_line.h"
#include "platform/api/instance_lock.h"
#include "services/services.h"
#include "shell/tray/system_tray.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace vantra::commandLine {

const QList<Option> &options()
{
    static const QList<Option> all{
        {QStringLiteral("--move-to-primary"), trayKeys::movePrimary},
        {QStringLiteral("--move-to-secondary"), trayKeys::moveSecondary},
        {QStringLiteral("--toggle-fullscreen"), trayKeys::toggleFullScreen},
        {QStringLiteral("--refresh"), trayKeys::refresh},
        {QStringLiteral("--settings"), trayKeys::settings},
        {QStringLiteral("--exit"), trayKeys::exit},
    };
    return all;
}

QString optionList()
{
    QStringList names;
    for (const Option &option : options())
        names << option.option;
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + names.last();
}

QString optionFor(const QString &key)
{
    for (const Option &option : options()) {
        if (option.key == key)
            return option.option;
    }
    return {};
}

Request parse(const QStringList &arguments)
{
    Request request;
    request.status = arguments.contains(QLatin1String("--status"));
    request.json = arguments.contains(QLatin1String("--json"));
    if (request.json && !request.status)
        return {.command = {}, .error = QStringLiteral("--json goes with --status: vantra-cfd --status --json.")};
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1String("--")))
            continue;
        if (argument == QLatin1String("--status") || argument == QLatin1String("--json")) {
            if (!request.command.isEmpty())
                return {.command = {},
                        .error = QStringLiteral("One option at a time: vantra-cfd takes one of %1.")
                                     .arg(optionList())};
            continue;
        }
        const auto option = std::find_if(options().cbegin(), options().cend(),
                                         [&argument](const Option &o) { return o.option == argument; });
        if (option == options().cend())
            return {.command = {},
                    .error = QStringLiteral("Unknown option %1: vantra-cfd takes one of %2.")
                                 .arg(argument, optionList())};
        if (!request.command.isEmpty() || request.status)
            return {
                .command = {},
                .error =
                    QStringLiteral("One option at a time: vantra-cfd takes one of %1.").arg(optionList())};
        request.command = option->key;
    }
    return request;
}

QCoro::Task<> handOver(QString command)
{
    const bool handed = co_await services::instanceLock().send(command);
    if (!handed)
        console::line(QStringLiteral("Vantra CFD is not running, so %1 has nothing to act on.")
                          .arg(optionFor(command)));
    // Queued: the event loop may not run yet, and an exit before it starts is lost.
    QTimer::singleShot(0, QCoreApplication::instance(), [handed] { QCoreApplication::exit(handed ? 0 : 1); });
}

QCoro::Task<> askStatus(bool json)
{
    const std::optional<QByteArray> answer = co_await services::instanceLock().ask(QStringLiteral("status"));
    const QJsonObject health = QJsonDocument::fromJson(answer.value_or(QByteArray())).object();
    int exitStatus = statusLine::notRunning;
    if (!answer) {
        console::line(statusLine::notRunningLine());
    } else if (health.isEmpty()) {
        // Running, but not yet far enough to know its health.
        console::line(QStringLiteral("VANTRA-CFD UNKNOWN - Vantra CFD is starting"));
    } else {
        console::line(json ? QString::fromUtf8(QJsonDocument(health).toJson(QJsonDocument::Indented)).trimmed()
                           : statusLine::of(health));
        exitStatus = statusLine::exitStatusOf(health);
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [exitStatus] { QCoreApplication::exit(exitStatus); });
}

} // namespace vantra::commandLine
