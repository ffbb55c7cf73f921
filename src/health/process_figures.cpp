/*
 * Reads the process's own memory and CPU time from the operating system, with one implementation
 * for Windows and one for the rest. A figure that cannot be read is returned as 0, so callers
 * cannot tell a failure from a true zero.
 */
#include "process_figures.h"

#if defined(Q_OS_WIN)
#include <windows.h>
#include <psapi.h>
#else
#include <QFile>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace vantra::processFigures {

#if defined(Q_OS_WIN)

qint64 residentMemoryBytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<qint64>(counters.WorkingSetSize);
}

double cpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const auto ticks = [](const FILETIME &time) {
        // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
        return (static_cast<quint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7; // in 100 ns
}

#else

qint64 residentMemoryBytes()
{
    // The second figure of statm is the resident set, in pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    // With 4096-byte pages, a second field of 600 gives 2457600 bytes.
    return fields[1].toLongLong() * sysconf(_SC_PAGESIZE);
}

double cpuSeconds()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    // The microseconds are divided as a double, so 2 s and 500000 µs give 2.5.
    const auto secondsOf = [](const timeval &time) { return time.tv_sec + time.tv_usec / 1e6; };
    return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

#endif

} // namespace vantra::processFigures
