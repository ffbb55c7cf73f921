/*
 * Starts the real program several times, waits until it has gone quiet, and compares the most
 * memory it ever held with what it holds then. startMemoryFigures() calls measureStart() for two
 * core settings, takes the run with the median peak and turns it into a row and a note. Each
 * measureStart() goes through first picture, quiet CPU, memory reading and stop, in that order.
 */
#include "start_memory.h"

#include "common.h"
#include "options.h"
#include "processes.h"
#include "screen_probe.h"

#include <QProcess>
#include <QThread>

#include <algorithm>

namespace vantra::bench {
namespace {

constexpr int pollMs = 500;
// Two polls of 500 ms make the quiet second, and each may use half of quietCpuNs, 10 ms of CPU.
constexpr int quietPolls = 2;
constexpr qint64 quietCpuNs = 20'000'000;
constexpr int maxWaitMs = 60'000;

struct StartMemory
{
    // In bytes; a negative value stands for a reading that failed.
    qint64 held = -1;
    qint64 peak = -1;
};

// Once the program has used (almost) no CPU for a second after its first picture, every picture is
// decoded and what it holds is what it keeps.
StartMemory measureStart(const QString &cfd, const QStringList &cores, const QProcessEnvironment &env,
                         ScreenProbe &probe)
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    if (cores.isEmpty())
        startToPicture(program, cfd, {}, probe);
    else
        startToPicture(program, QStringLiteral("taskset"), {QStringLiteral("-c"), cores.join(u','), cfd},
                       probe);
    const auto pid = pid_t(program.processId()); // taskset runs the program in its own process
    qint64 cpu = cpuTimeNs(pid);
    int quiet = 0;
    // Takes at least two polls, 1 s, and gives up after 60 s of polling.
    for (int waited = 0; quiet < quietPolls && waited < maxWaitMs; waited += pollMs) {
        QThread::msleep(pollMs);
        const qint64 now = cpuTimeNs(pid);
        // One busy poll sets the count back to 0, so the quiet polls must be consecutive; a failed
        // reading counts as busy.
        quiet = now >= 0 && now - cpu <= quietCpuNs / quietPolls ? quiet + 1 : 0;
        cpu = now;
    }
    const StartMemory result{processStatusBytes(pid, "VmRSS:"), processStatusBytes(pid, "VmHWM:")};
    // The zero timeout asks, without waiting, whether the program has already exited.
    if (quiet < quietPolls || result.held < 0 || program.waitForFinished(0))
        die(QStringLiteral("the program did not settle after its start for M4"));
    // Were this program still showing its picture, the probe would end the next run's wait at
    // once.
    stop(program);
    return result;
}

QString mib(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(double(bytes) / 1024 / 1024, 0, 'f', 1);
}

} // namespace

void startMemoryFigures(const QString &id, const QString &campaign, const QString &cfd,
                        const QProcessEnvironment &env, ScreenProbe &probe, int reps, QList<Row> &rows,
                        QStringList &notes)
{
    const int allCores = QThread::idealThreadCount();
    struct Case
    {
        QString id;
        QStringList cores;
        int count;
    };
    // An empty core list means a start without taskset; count is only for the texts.
    for (const Case &c : {Case{id, {QStringLiteral("0"), QStringLiteral("1")}, 2},
                          Case{id + QLatin1Char('b'), {}, allCores}}) {
        say(QStringLiteral("%1: %2 starts on %3 cores").arg(c.id).arg(reps).arg(c.count));
        QList<StartMemory> runs;
        for (int i = 0; i < reps; ++i)
            runs.append(measureStart(cfd, c.cores, env, probe));
        // The start whose peak is the median one.
        std::sort(runs.begin(), runs.end(),
                  [](const StartMemory &a, const StartMemory &b) { return a.peak < b.peak; });
        // Needs at least one run. With 5 runs this is the third; with 4 it is the upper of the two
        // middle ones.
        const StartMemory middle = runs[runs.size() / 2];
        const double ratio = double(middle.peak) / double(middle.held);
        rows.append(
            {c.id,
             QStringLiteral("peak resident memory over the start, %1, %2 cores").arg(campaign).arg(c.count),
             mib(middle.peak), mib(middle.held) + QStringLiteral(" (held after the start)"),
             QStringLiteral("%1×").arg(ratio, 0, 'f', 2), QStringLiteral("≤ 1.3×"), ratio <= 1.3});
        QStringList figures;
        for (const StartMemory &run : std::as_const(runs))
            figures.append(QStringLiteral("%1/%2")
                               .arg(run.peak / 1048576.0, 0, 'f', 0)
                               .arg(run.held / 1048576.0, 0, 'f', 0));
        notes.append(QStringLiteral("%1 starts (peak/held MiB): %2").arg(c.id, figures.join(u' ')));
    }
}

} // namespace vantra::bench
