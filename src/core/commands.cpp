#include "commands.h"

#include <algorithm>

namespace vantra {

const QList<CommandInfo> &commands()
{
    static const QList<CommandInfo> all{
        {Command::moveToPrimary, QStringLiteral("move_primary"), QStringLiteral("Move to Primary Display"),
         QStringLiteral("move-to-primary"), false},
        {Command::moveToSecondary, QStringLiteral("move_secondary"),
         QStringLiteral("Move to Secondary Display"), QStringLiteral("move-to-secondary"), false},
        {Command::toggleFullScreen, QStringLiteral("toggle_fullscreen"), QStringLiteral("Toggle Fullscreen"),
         QStringLiteral("toggle-fullscreen"), true},
        {Command::refresh, QStringLiteral("refresh"), QStringLiteral("Refresh Images"),
         QStringLiteral("refresh"), true},
        {Command::settings, QStringLiteral("settings"), QStringLiteral("Settings"),
         QStringLiteral("settings"), false},
        {Command::exit, QStringLiteral("exit"), QStringLiteral("Exit"), QStringLiteral("exit"), true},
    };
    return all;
}

const CommandInfo &commandInfo(Command command)
{
    const QList<CommandInfo> &all = commands();
    return *std::find_if(all.cbegin(), all.cend(),
                         [command](const CommandInfo &c) { return c.command == command; });
}

std::optional<Command> commandOfKey(const QString &key)
{
    for (const CommandInfo &info : commands()) {
        if (info.key == key)
            return info.command;
    }
    return std::nullopt;
}

} // namespace vantra
