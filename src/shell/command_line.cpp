#include "command_line.h"

#include "core/console.h"
#include "platform/api/instance_lock.h"
#include "shell/tray/system_tray.h"

#include <QCoreApplication>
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
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1String("--")))
            continue;
        const auto option = std::find_if(options().cbegin(), options().cend(),
                                         [&argument](const Option &o) { return o.option == argument; });
        if (option == options().cend())
            return {.command = {},
                    .error = QStringLiteral("Unknown option %1: vantra-cfd takes one of %2.")
                                 .arg(argument, optionList())};
        if (!request.command.isEmpty())
            return {
                .command = {},
                .error =
                    QStringLiteral("One option at a time: vantra-cfd takes one of %1.").arg(optionList())};
        request.command = option->key;
    }
    return request;
}

QCoro::Task<> handOver(QString command, InstanceLock &lock)
{
    const bool handed = co_await lock.send(command);
    if (!handed)
        console::line(QStringLiteral("Vantra CFD is not running, so %1 has nothing to act on.")
                          .arg(optionFor(command)));
    // Queued: the event loop may not run yet, and an exit before it starts is lost.
    QTimer::singleShot(0, QCoreApplication::instance(), [handed] { QCoreApplication::exit(handed ? 0 : 1); });
}

} // namespace vantra::commandLine
