#pragma once

#include <QString>
#include <QStringList>

namespace vantra::bench {

// The value after `name` on the command line, or `fallback`.
QString option(const QStringList &arguments, const QString &name, const QString &fallback = {});

// Ends the run with the reason on standard error.
[[noreturn]] void die(const QString &what);
// A progress line on standard error.
void say(const QString &what);

// What `vantra-bench run` is asked to measure, and with what.
struct DriverOptions
{
    QString root;
    QString cfd;
    QString serverProgram;
    int reps = 0;
    int u1Seconds = 0;
    QString ticks;
    QString out;
    QString only;

    bool wanted(QChar group) const { return only.contains(group); }
};

// Reads the run's options; dies when one it needs is missing.
DriverOptions driverOptions(const QStringList &arguments);

} // namespace vantra::bench
