#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace vantra {

class InstanceLock;

// The operator's commands from a second start, for desktops without a tray: each option does
// what the tray menu's item of the same name does, in the running program.
namespace commandLine {

struct Option
{
    QString option; // as typed, "--refresh"
    QString key;    // the tray menu item it stands for (trayKeys)
};

// Every option, in the tray menu's order.
const QList<Option> &options();
// "--move-to-primary, …, --settings or --exit"
QString optionList();
// The option of a tray key; empty for a key no option stands for.
QString optionFor(const QString &key);

// What the program was started for: to run (no command), or to hand a command to the running
// program. Arguments that do not start with "--" are left to Qt; anything else that is not one
// option gives the error, a line to print before ending with status 2.
struct Request
{
    QString command; // a tray key
    QString error;
};
Request parse(const QStringList &arguments);

// Hands the command to the running program, then ends the event loop: with status 0 when
// handed over, with 1 and a console line when no program runs.
QCoro::Task<> handOver(QString command, InstanceLock &lock);

} // namespace commandLine
} // namespace vantra
