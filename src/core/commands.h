#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantra {

// The operator's commands, whichever way they come: the tray menu, the settings page's buttons,
// a second start's option. Remote commands from the chain's fleet (a screen grab, a status report)
// are to join this list when that channel comes.
enum class Command {
    moveToPrimary,
    moveToSecondary,
    toggleFullScreen,
    refresh,
    settings,
    exit,
};

// How one command is named in each place that offers it.
struct CommandInfo
{
    Command command;
    QString key;          // the tray menu item's key, also what a second start hands over
    QString label;        // the tray menu's label
    QString option;       // the second start's option, without its dashes
    bool separatorBefore; // the tray menu draws a line above it
};

// Every command, in the tray menu's order.
const QList<CommandInfo> &commands();
const CommandInfo &commandInfo(Command command);
std::optional<Command> commandOfKey(const QString &key);

} // namespace vantra
