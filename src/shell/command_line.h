#pragma once

#include "core/commands.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantra {

class InstanceLock;

// The operator's commands from a second start, for desktops without a tray: each option does
// what the tray menu's item of the same name does, in the running program.
namespace commandLine {

// "--move-to-primary, …, --settings or --exit", in the tray menu's order.
QString optionList();
// "--refresh"
QString optionOf(Command command);

// What the program was started for: to run (nothing set), to hand a command to the running
// program, or to print the text of --help or --version and end with status 0. Arguments that do
// not start with "--" are left to Qt (but for -h, -? and -v); anything else that is not one option
// gives the error, a line to print before ending with status 2. The arguments come without the
// program's name.
struct Request
{
    std::optional<Command> command;
    QString error;
    QString text; // a console line, of several lines for --help
    bool status = false; // --status: print the running program's health, --json: all of it
    bool json = false;
};
Request parse(const QStringList &arguments);

// Hands the command to the running program, then ends the event loop: with status 0 when
// handed over, with 1 and a console line when no program runs.
QCoro::Task<> handOver(Command command, InstanceLock &lock);

// Asks the running program for its health and prints it, as a monitoring plugin does: one line
// (or, with json, the whole health as JSON), then ends the event loop with status 0 ok,
// 1 degraded, 2 failing, or 3 and a line when no program runs.
QCoro::Task<> askStatus(bool json, InstanceLock &lock);

} // namespace commandLine
} // namespace vantra
