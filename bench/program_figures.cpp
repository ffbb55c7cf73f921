/*
 * Measures the real program on the virtual display's secondary monitor: its starts against feh,
 * its memory while starting, and its CPU while rotating or showing the progress indicator. The
 * constructor does the shared preparation: a private home, the held campaign, a warm cache and a
 * probe that knows which picture to wait for. Campaign and probe belong together, so serve changes
 * both, and a figure that swaps the campaign puts the held one back. Results go as rows and notes
 * into the caller's lists.
 */
#include "program_figures.h"

#include "common.h"
#include "figure_text.h"
#include "options.h"
#include "pictures.h"
#include "processes.h"
#include "start_memory.h"

#include "pictures/picture_decoder.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <sched.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vantra::bench {

// The order of the steps matters: useHome comes first so that the settings, the warmed cache and
// the program's environment all refer to m_home. rows and notes are kept as references and have to
// outlive this object.
ProgramFigures::ProgramFigures(const QString &root, const QString &cfd, quint16 port, int reps,
                               QList<Row> &rows, QStringList &notes)
    : m_root(root)
    , m_cfd(cfd)
    , m_port(port)
    , m_reps(reps)
    , m_rows(rows)
    , m_notes(notes)
    , m_held(PictureSet::rotation().mid(0, PictureSet::heldCount))
{
    const QList<QRect> screens = monitors();
    if (screens.size() < 2)
        die(QStringLiteral("S1 needs the virtual display's two monitors (scripts/virtual-display.sh start)"));
    m_secondary = screens[1];
    useHome(m_home.path());
    storeServerSettings(m_port);
    writeCampaign(m_root, m_port, m_held);
    say(QStringLiteral("S1: warming the program's cache"));
    child(QStringLiteral("warm"),
          {QStringLiteral("--root"), m_root, QStringLiteral("--port"), QString::number(m_port),
           QStringLiteral("--home"), m_home.path()},
          QStringLiteral("offscreen"));
    m_probe.lookAt(m_secondary, decodeCover(m_root + m_held.first(), m_secondary.size()));
    m_env = environment(QStringLiteral("xcb"));
    // Hands the private home on to the program, which would otherwise miss the settings and the
    // cache prepared above.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        m_env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    // A borderless window exactly over the secondary monitor, the picture scaled to fill it and
    // centred: what the program shows there. (feh's --fullscreen goes to the primary monitor.)
    m_fehArguments = {QStringLiteral("--geometry"),
                      QStringLiteral("%1x%2+%3+%4")
                          .arg(m_secondary.width())
                          .arg(m_secondary.height())
                          .arg(m_secondary.x())
                          .arg(m_secondary.y()),
                      QStringLiteral("--borderless"),
                      QStringLiteral("--scale-down"),
                      QStringLiteral("--zoom"),
                      QStringLiteral("fill"),
                      QStringLiteral("--hide-pointer"),
                      QStringLiteral("--no-menus"),
                      m_root + m_held.first()};
}

// campaign must not be empty, since the probe needs its first picture; cpuWithProgressIndicator
// therefore calls writeCampaign itself. Without warm the cache is left as it is, as on the return
// to the held pictures, which the constructor has warmed.
void ProgramFigures::serve(const QStringList &campaign, bool warm)
{
    writeCampaign(m_root, m_port, campaign);
    if (warm) {
        child(QStringLiteral("warm"),
              {QStringLiteral("--root"), m_root, QStringLiteral("--port"), QString::number(m_port),
               QStringLiteral("--home"), m_home.path()},
              QStringLiteral("offscreen"));
    }
    m_probe.lookAt(m_secondary, decodeCover(m_root + campaign.first(), m_secondary.size()));
}

// Has to run before the process starts, because QProcess applies the environment and the
// redirections at that point.
void ProgramFigures::prepare(QProcess &process) const
{
    process.setProcessEnvironment(m_env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

double ProgramFigures::startToPictureMs(bool ours)
{
    QProcess process;
    prepare(process);
    const double time = ours ? startToPicture(process, m_cfd, {}, m_probe)
                             : startToPicture(process, QStringLiteral("feh"), m_fehArguments, m_probe);
    // The window has to be gone before the next start, or the probe could find the picture in the
    // old one.
    stop(process);
    return time;
}

// Alternating starts of the program and of feh, after one unmeasured start of each.
ProgramFigures::Starts ProgramFigures::starts()
{
    startToPictureMs(true); // file system caches, fonts, plugins
    startToPictureMs(false);
    Starts times;
    // Taking turns spreads a slow change in the machine's speed over both sides. m_reps has to be
    // at least 1, because the figures take the maximum of these lists.
    for (int i = 0; i < m_reps; ++i) {
        times.ours.append(startToPictureMs(true));
        times.feh.append(startToPictureMs(false));
    }
    return times;
}

namespace {

QString worstRun(const QList<double> &ours, const QList<double> &feh)
{
    const double worst = *std::max_element(ours.cbegin(), ours.cend());
    return QStringLiteral("the slowest start %1 ms, %2 feh's median (feh's slowest %3 ms)")
        .arg(worst, 0, 'f', 0)
        .arg(times(worst / median(feh)))
        .arg(*std::max_element(feh.cbegin(), feh.cend()), 0, 'f', 0);
}

} // namespace

// limit decides whether the row passes and target is only the text shown for it, so the two have
// to change together. Medians of 180 ms and 200 ms give 0.9, within a limit of 1.0; a ratio equal
// to the limit passes too.
void ProgramFigures::startFigure(const QString &id, const QString &what, const QString &target, double limit)
{
    say(QStringLiteral("%1: %2 starts each").arg(id).arg(m_reps));
    const Starts runs = starts();
    const double ratio = median(runs.ours) / median(runs.feh);
    m_rows.append({id, what, ms(median(runs.ours)), ms(median(runs.feh)) + QStringLiteral(" (feh)"),
                   times(ratio), target, ratio <= limit});
    m_notes.append(QStringLiteral("%1 runs (ms): ours %2; feh %3; %4")
                       .arg(id, list(runs.ours), list(runs.feh), worstRun(runs.ours, runs.feh)));
}

// As S1 on a machine busy with other work: a spinning process for every core the bench may use,
// at the same priority as the program and feh. The figure is the slowest of our starts.
void ProgramFigures::busyStartFigure()
{
    cpu_set_t cores;
    // The cores this process may run on, a limit that the spinning processes inherit. If the call
    // fails, one core is assumed.
    const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    say(QStringLiteral("S1b: %1 starts each beside %2 spinning processes").arg(m_reps).arg(count));
    // QProcess can be neither copied nor moved, so the growing vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> spinners;
    for (int i = 0; i < count; ++i) {
        spinners.push_back(std::make_unique<QProcess>());
        // The loop uses shell built-ins only, so each shell keeps a core busy by itself without
        // starting further processes.
        spinners.back()->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        if (!spinners.back()->waitForStarted())
            die(QStringLiteral("S1b: a spinning process did not start"));
    }
    const Starts runs = starts();
    for (const auto &spinner : spinners)
        stop(*spinner);
    // Our slowest start is set against feh's median under the same load: 450 ms against 300 ms
    // gives 1.5, which still passes.
    const double worst = *std::max_element(runs.ours.cbegin(), runs.ours.cend());
    const double ratio = worst / median(runs.feh);
    m_rows.append({QStringLiteral("S1b"),
                   QStringLiteral("S1 with every core busy with other work: the slowest start"), ms(worst),
                   ms(median(runs.feh)) + QStringLiteral(" (feh's median)"), times(ratio), QStringLiteral("≤ 1.5×"),
                   ratio <= 1.5});
    m_notes.append(QStringLiteral("S1b runs (ms), %1 spinning processes: ours %2 (median %3); feh %4; %5")
                       .arg(count)
                       .arg(list(runs.ours), ms(median(runs.ours)), list(runs.feh), worstRun(runs.ours, runs.feh)));
}

void ProgramFigures::startFigures()
{
    // S1 and S1b come first, while the campaign, the probe and feh's arguments all still refer to
    // the first held picture.
    startFigure(QStringLiteral("S1"), QStringLiteral("process start → first picture on screen, warm cache"),
                QStringLiteral("≤ 1.0×"), 1.0);
    busyStartFigure();
    // The same with a campaign of mixed kinds and shapes led by a 4:3 PNG, which has no scaled
    // decoding: the probe waits for the picture framed for the monitor, not for a first guess.
    const QStringList mixed = PictureSet::shapes() + PictureSet::reload();
    serve(mixed, true);
    // The picture is the last of feh's arguments. It has to be the one serve gave the probe, or
    // the probe would wait for something feh does not show.
    m_fehArguments.last() = m_root + mixed.first();
    startFigure(
        QStringLiteral("S1m"),
        QStringLiteral("the same, mixed kinds and shapes (4:3 PNG first, square WebP, portrait JPEG, 24 MP)"),
        QStringLiteral("≤ 1.2×"), 1.2);
    serve(m_held, false);
}

void ProgramFigures::startMemoryFigures()
{
    // The bench:: prefix is needed because the member of the same name hides the free function
    // inside the class.
    bench::startMemoryFigures(QStringLiteral("M4"), QStringLiteral("20 × 4K JPEG"), m_cfd, m_env, m_probe,
                              m_reps, m_rows, m_notes);
    serve(PictureSet::shapes() + PictureSet::reload(), true);
    bench::startMemoryFigures(QStringLiteral("M4m"), QStringLiteral("S1m's 24 mixed pictures"), m_cfd, m_env,
                              m_probe, m_reps, m_rows, m_notes);
    serve(m_held, false);
}

void ProgramFigures::cpuWhileRotating(int seconds)
{
    say(QStringLiteral("U1: rotating for %1 s").arg(seconds));
    QProcess program;
    prepare(program);
    // The time is not used here; the call starts the program and waits for its first picture.
    startToPicture(program, m_cfd, {}, m_probe);
    QThread::sleep(3); // every picture decoded
    const auto pid = pid_t(program.processId());
    const CpuUse use = cpuUseOver(pid, seconds);
    const double percent = use.percent;
    const qint64 resident = processStatusBytes(pid, "VmRSS:");
    // waitForFinished(0) asks, without waiting, whether the program has ended. This has to come
    // before stop, which ends it in any case, and keeps the figures of a dead process out of the
    // rows.
    if (use.cpuNs < 0 || resident < 0 || program.waitForFinished(0))
        die(QStringLiteral("the program ended during U1"));
    stop(program);
    m_rows.append({QStringLiteral("U1"),
                   QStringLiteral("CPU while rotating for %1 s (the program)").arg(seconds),
                   QStringLiteral("%1 %").arg(percent, 0, 'f', 2), QStringLiteral("—"), QStringLiteral("—"),
                   QStringLiteral("< 0.5 % of a core"), percent < 0.5});
    m_notes.append(QStringLiteral("U1: %1 ms of CPU in %2 s; the program held 20 pictures in %3 kB resident")
                       .arg(double(use.cpuNs) / 1e6, 0, 'f', 0)
                       .arg(seconds)
                       .arg(resident / 1024));
}

// An empty campaign, so the progress indicator spins; the X server draws its frames.
void ProgramFigures::cpuWithProgressIndicator(int seconds)
{
    writeCampaign(m_root, m_port, {});
    say(QStringLiteral("U2: the progress indicator for %1 s").arg(seconds));
    QProcess program;
    prepare(program);
    // Started directly, because an empty campaign has no picture that startToPicture could wait
    // for.
    program.start(m_cfd, {});
    if (!program.waitForStarted())
        die(QStringLiteral("the program did not start for U2"));
    QThread::sleep(3);
    const auto spinner = pid_t(program.processId());
    // The X server's share is for information: a negative first reading puts a dash in the row,
    // and only the program's own share decides the result.
    const auto xServer = pid_t(qEnvironmentVariableIntValue("VANTRA_XVFB_PID"));
    const qint64 ownBefore = cpuTimeNs(spinner);
    const qint64 xBefore = cpuTimeNs(xServer);
    const qint64 start = monotonicNs();
    QThread::sleep(seconds);
    // The real span is taken, since a sleep may last longer than asked. 300 ms of CPU in 60 s
    // gives 0.5 %, which still passes.
    const double span = double(monotonicNs() - start);
    const double own = double(cpuTimeNs(spinner) - ownBefore) / span * 100;
    const double x = double(cpuTimeNs(xServer) - xBefore) / span * 100;
    if (ownBefore < 0 || program.waitForFinished(0))
        die(QStringLiteral("the program ended during U2"));
    stop(program);
    // The probe was not changed, so writing the held campaign back is enough.
    writeCampaign(m_root, m_port, m_held);
    m_rows.append({QStringLiteral("U2"),
                   QStringLiteral("CPU with the progress indicator on show for %1 s").arg(seconds),
                   QStringLiteral("%1 %").arg(own, 0, 'f', 2),
                   xBefore < 0 ? QStringLiteral("—") : QStringLiteral("%1 % (X server)").arg(x, 0, 'f', 2),
                   QStringLiteral("—"), QStringLiteral("≤ 0.5 % of a core"), own <= 0.5});
}

} // namespace vantra::bench
