/*
 * Looks up options as a name followed by its value, and holds the error exit and progress line the
 * bench shares. driverOptions() fills in the defaults and checks both programs before anything is
 * measured.
 */
#include "options.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace vantra::bench {

QString option(const QStringList &arguments, const QString &name, const QString &fallback)
{
    // The first occurrence of a name wins, and a name at the very end has no value and gives the
    // fallback.
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
}

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "vantra-bench: %s\n", qPrintable(what));
    // std::exit() does not unwind the stack, so destructors of the callers' local objects do not
    // run.
    std::exit(1);
}

void say(const QString &what)
{
    // Progress goes to standard error, which leaves standard output to the report.
    std::fprintf(stderr, "· %s\n", qPrintable(what));
    std::fflush(stderr);
}

DriverOptions driverOptions(const QStringList &arguments)
{
    DriverOptions options;
    options.root = QDir(option(arguments, QStringLiteral("--root"))).absolutePath();
    options.cfd = option(arguments, QStringLiteral("--cfd"));
    options.serverProgram = option(arguments, QStringLiteral("--server"));
    options.reps = option(arguments, QStringLiteral("--reps"), QStringLiteral("5")).toInt();
    options.u1Seconds = option(arguments, QStringLiteral("--u1-seconds"), QStringLiteral("60")).toInt();
    options.ticks = option(arguments, QStringLiteral("--ticks"), QStringLiteral("200"));
    options.out = option(arguments, QStringLiteral("--out"));
    // Only some groups of figures, by first letter (for example --only DC): for quick looks, not the table.
    options.only = option(arguments, QStringLiteral("--only"), QStringLiteral("DCMLSUVP"));
    // An empty path is not executable, so this also catches a program option that was not given.
    if (options.root.isEmpty() || !QFileInfo(options.cfd).isExecutable() ||
        !QFileInfo(options.serverProgram).isExecutable())
        die(QStringLiteral("run needs --root DIR, --cfd PATH and --server PATH"));
    return options;
}

} // namespace vantra::bench
