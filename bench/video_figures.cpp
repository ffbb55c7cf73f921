/*
 * Makes test videos with ffmpeg, plays them with the real program on the secondary monitor and
 * appends rows and notes on CPU, frames, switches and memory. videoFigures() prepares the videos,
 * a temporary home and the environment, then passes them in one VideoRun to three steps. These run
 * one after another, because each rewrites the campaign and needs the monitor to itself. V1 and V2
 * are judged from one pixel: a PixelSampler records the monitor's centre, and colourRuns() turns
 * its samples into runs, which measure() counts as frames and countSwitches() reads as items.
 */
#include "video_figures.h"

#include "common.h"
#include "pictures.h"
#include "processes.h"
#include "support/pixel_sampler.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>

namespace vantra::bench {
namespace {

using test::PixelSampler;

constexpr int videoFps = 30;

// Makes one file, or leaves it alone if it is already there, so changed arguments take effect only
// after the old file is deleted. The common output options come after the caller's inputs because
// ffmpeg applies options to the file that follows them, here `out`.
void ffmpeg(const QStringList &arguments, const QString &out)
{
    if (QFile::exists(out))
        return;
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-y")} +
                      arguments +
                      QStringList{QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                  // BT.601, as ffmpeg converts RGB to YUV, said so: no player
                                  // takes BT.709 for HD then
                                  QStringLiteral("-colorspace"), QStringLiteral("smpte170m"), out});
    if (!process.waitForFinished(childTimeoutMs) || process.exitCode() != 0)
        die(QStringLiteral("ffmpeg could not make %1: %2")
                .arg(out, QString::fromLocal8Bit(process.readAllStandardError())));
}

// A 1080p H.264 video of ffmpeg's moving test picture with a square in the middle whose colour
// changes with every frame, so that a pixel trace counts the frames that reached the screen.
void makeVideos(const QString &root)
{
    QDir().mkpath(root + QStringLiteral("/videos"));
    // arg() fills the lowest marker left, so this gives r=30:d=%2, and the later arg(30) sets the
    // length.
    const QString counted = QStringLiteral("testsrc2=s=1920x1080:r=%1:d=%2").arg(videoFps);
    const QString square = QStringLiteral("color=s=320x320:r=%1:d=%2").arg(videoFps);
    // N is the frame number: before encoding the square is (0,85,170), then (67,186,201), then
    // (134,31,232). From one frame to the next each channel moves by at least 31, well beyond the
    // 12 that colourRuns() tolerates. The overlay puts the square at 800,380, so it covers the
    // picture's centre at 960,540.
    const QString filter =
        QStringLiteral("[1]geq=r='mod(N*67,256)':g='mod(N*101+85,256)':b='mod(N*31+170,256)'[p];"
                       "[0][p]overlay=(W-w)/2:(H-h)/2");
    const auto x264 = QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                  QStringLiteral("-preset"), QStringLiteral("veryfast")};
    ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), counted.arg(30),
                       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), square.arg(30),
                       QStringLiteral("-filter_complex"), filter} +
               x264,
           root + QStringLiteral("/videos/v1-1080p.mp4"));
    // 1.5 s of pure green and 1.5 s of pure blue, 45 frames each, joined into one 3 s video;
    // countSwitches() looks for these very colours.
    ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=c=0x00ff00:s=1920x1080:r=30:d=1.5"), QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=c=0x0000ff:s=1920x1080:r=30:d=1.5"),
                       QStringLiteral("-filter_complex"), QStringLiteral("[0][1]concat=n=2")} +
               x264,
           root + QStringLiteral("/videos/green-blue.mp4"));
    for (int i = 1; i <= 5; ++i)
        ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc2=s=1920x1080:r=30:d=5")} +
                   x264,
               root + QStringLiteral("/videos/m3-%1.mp4").arg(i));
    // Neither half of green-blue.mp4 is red, so red tells the picture from the video.
    const QString red = root + QStringLiteral("/videos/red.png");
    if (!QFile::exists(red)) {
        QImage picture(1920, 1080, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(red);
    }
}

// Runs of samples of one colour, by a tolerance.
QList<QPair<QRgb, qint64>> colourRuns(const std::vector<PixelSampler::Sample> &samples)
{
    QList<QPair<QRgb, qint64>> runs; // colour, first sample's time
    for (const PixelSampler::Sample &sample : samples) {
        // Compared with the colour that opened the run, not with the sample before, so a slow
        // drift opens a new run once it has gone too far. Neighbouring frames of nearly the same
        // colour count as one run.
        if (runs.isEmpty() || !test::near(sample.colour, QColor(runs.last().first), 12))
            runs.append({sample.colour, sample.nanoseconds});
    }
    return runs;
}

struct Playing
{
    // Of one core: 3 s of CPU time in 30 s is 10.
    double cpuPercent = 0;
    // The number of colour runs at the centre; a frame that never reached the screen, or looked
    // like the one before it, is not in it.
    int framesShown = 0;
    double seconds = 0;
    QString longestStills; // where frames were missed: the longest times one frame stayed
};

// The three longest runs of one colour, with when they started, from the trace's start.
QString longestStills(const QList<QPair<QRgb, qint64>> &runs, qint64 from, qint64 to)
{
    QList<QPair<qint64, qint64>> stills; // length, start
    // A run lasts until the next one starts, and the last one until `to`. Runs starting at 0, 33
    // and 100 ms with `to` at 133 ms last 33, 67 and 33 ms, and the longest is reported as 67 ms
    // at 0.0 s.
    for (qsizetype i = 0; i < runs.size(); ++i)
        stills.append({(i + 1 < runs.size() ? runs[i + 1].second : to) - runs[i].second, runs[i].second});
    std::sort(stills.begin(), stills.end(), std::greater<>());
    QStringList said;
    for (const auto &[length, start] : stills.mid(0, 3))
        said.append(QStringLiteral("%1 ms at %2 s")
                        .arg(length / 1e6, 0, 'f', 0)
                        .arg((start - from) / 1e9, 0, 'f', 1));
    return said.join(QStringLiteral(", "));
}

// CPU and the frames seen on the monitor's centre pixel over `seconds` of a running process.
Playing measure(QProcess &process, QPoint centre, int seconds)
{
    // This sampler only finds out whether the video plays; a second one makes the trace, so that
    // nothing from before playback counts as a frame.
    PixelSampler sampler(centre);
    // Playing once the centre has changed a few times.
    QRgb last = sampler.latest();
    int changes = 0;
    const qint64 giveUp = monotonicNs() + 60'000'000'000;
    while (changes < 10 && monotonicNs() < giveUp) {
        // Shorter than the 33 ms of a frame, so that single changes are noticed; ten of them take
        // about a third of a second.
        QThread::msleep(20);
        if (sampler.latest() != last) {
            last = sampler.latest();
            ++changes;
        }
    }
    sampler.stop();
    if (changes < 10)
        die(QStringLiteral("the video did not play on the monitor"));
    PixelSampler trace(centre);
    const auto pid = pid_t(process.processId());
    // CPU time is read just before the clock at both ends, so that the two intervals match.
    // Dividing by the measured span, not by `seconds`, allows for a sleep that runs over.
    const qint64 cpuBefore = cpuTimeNs(pid);
    const qint64 from = monotonicNs();
    QThread::sleep(seconds);
    const qint64 cpuAfter = cpuTimeNs(pid);
    const qint64 span = monotonicNs() - from;
    const std::vector<PixelSampler::Sample> samples = trace.stop();
    // Checked before the samples are used; front() and back() below need at least one sample.
    if (cpuBefore < 0 || cpuAfter < 0 || trace.failed())
        die(QStringLiteral("a player ended or the screen could not be read during V1"));
    const QList<QPair<QRgb, qint64>> runs = colourRuns(samples);
    return {double(cpuAfter - cpuBefore) / double(span) * 100, int(runs.size()), span / 1e9,
            longestStills(runs, samples.front().nanoseconds, samples.back().nanoseconds)};
}

// What the three steps share. rows and notes are references, so the steps can append to the
// caller's lists through a const VideoRun, and those lists must outlive it.
struct VideoRun
{
    QString root;
    QString cfd;
    quint16 port;
    QRect secondary;
    int seconds;
    QProcessEnvironment env;
    QList<Row> &rows;
    QStringList &notes;
};

// A program of the run, its standard output dropped (and its errors, where the caller says so).
void start(const VideoRun &run, QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProcessEnvironment(run.env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Tells only that the process was launched, not that it draws; the callers watch the centre
    // pixel or wait a fixed time for that.
    if (!process.waitForStarted())
        die(QStringLiteral("%1 did not start").arg(program));
}

// V1: the program, a campaign of the one video, against mpv on the same file and monitor.
void playingFigures(const VideoRun &run)
{
    const QString counted = QStringLiteral("/videos/v1-1080p.mp4");
    const QPoint centre = run.secondary.center();
    writeCampaign(run.root, run.port, {counted});
    say(QStringLiteral("V1: the program, then mpv, %1 s each").arg(run.seconds));
    QProcess program;
    program.setStandardErrorFile(QProcess::nullDevice());
    start(run, program, run.cfd, {});
    const Playing ours = measure(program, centre, run.seconds);
    // The program has to leave the monitor before mpv starts, since both are judged by the same
    // pixel.
    stop(program);
    QProcess mpv;
    mpv.setStandardErrorFile(QProcess::nullDevice());
    // mpv decodes in software, ignores the user's settings and repeats the file without end. On a
    // 1920x1080 monitor to the right of another of that size the geometry is 1920x1080+1920+0.
    start(run, mpv, QStringLiteral("mpv"),
          {QStringLiteral("--no-config"), QStringLiteral("--vo=x11"), QStringLiteral("--no-audio"),
           QStringLiteral("--hwdec=no"), QStringLiteral("--no-border"), QStringLiteral("--panscan=1.0"),
           QStringLiteral("--loop-file=inf"),
           QStringLiteral("--geometry=%1x%2+%3+%4")
               .arg(run.secondary.width())
               .arg(run.secondary.height())
               .arg(run.secondary.x())
               .arg(run.secondary.y()),
           QStringLiteral("--really-quiet"), run.root + counted});
    const Playing theirs = measure(mpv, centre, run.seconds);
    stop(mpv);
    // Uses the time really measured: 60.02 s make 1800.6 frames, rounded to 1801 below.
    const double expected = videoFps * ours.seconds;
    const double cpuRatio = ours.cpuPercent / theirs.cpuPercent;
    run.rows.append(
        {QStringLiteral("V1"),
         QStringLiteral("1080p H.264 video full screen on the secondary monitor, %1 s: CPU").arg(run.seconds),
         QStringLiteral("%1 %").arg(ours.cpuPercent, 0, 'f', 1),
         QStringLiteral("%1 % (mpv)").arg(theirs.cpuPercent, 0, 'f', 1),
         QStringLiteral("%1×").arg(cpuRatio, 0, 'f', 2), QStringLiteral("≤ 1.3×"), cpuRatio <= 1.3});
    // With 1801 frames expected and 1795 runs seen, 6 are missing. The trace starts a little
    // before the measured span and ends a little after it, so there can be more runs than
    // expected; that counts as 0 missing.
    const int oursDropped = std::max(0, int(expected + 0.5) - ours.framesShown);
    const int theirsDropped = std::max(0, int(videoFps * theirs.seconds + 0.5) - theirs.framesShown);
    run.rows.append({QStringLiteral("V1f"),
                     QStringLiteral("the same: frames not shown of %1").arg(int(expected + 0.5)),
                     QString::number(oursDropped), QStringLiteral("%1 (mpv)").arg(theirsDropped),
                     QStringLiteral("—"), QStringLiteral("≤ mpv's"), oursDropped <= theirsDropped});
    run.notes.append(
        QStringLiteral("V1: frames seen on the monitor's centre pixel: ours %1 in %2 s, mpv %3 in %4 s; "
                       "the longest a frame stayed: ours %5; mpv %6 (a frame lasts 33 ms; the video, 30 s "
                       "long, starts again once in the measure)")
            .arg(ours.framesShown)
            .arg(ours.seconds, 0, 'f', 1)
            .arg(theirs.framesShown)
            .arg(theirs.seconds, 0, 'f', 1)
            .arg(ours.longestStills, theirs.longestStills));
}

struct Switches
{
    int switches = 0;
    int strangers = 0; // runs of another colour than the items'
    qint64 strangeNs = 0;
};

// From the first red run on: the switches between the picture (red) and the video (green, blue),
// and the runs of any other colour.
Switches countSwitches(const std::vector<PixelSampler::Sample> &samples)
{
    Switches counted;
    const QList<QPair<QRgb, qint64>> runs = colourRuns(samples);
    // Within 24 a colour still belongs to an item, while the first red below has to be within 12.
    const auto known = [](QRgb colour) {
        return test::near(colour, Qt::red, 24) || test::near(colour, Qt::green, 24) ||
               test::near(colour, Qt::blue, 24);
    };
    // Leaves out whatever was on the screen before the program's first picture. Without a red run
    // the loop does nothing and all counts stay 0.
    auto first = std::find_if(runs.begin(), runs.end(),
                              [](const auto &run) { return test::near(run.first, Qt::red, 12); });
    for (auto run = first; run != runs.end(); ++run) {
        if (!known(run->first)) {
            ++counted.strangers;
            // The last run has no successor, so it ends with the last sample.
            counted.strangeNs +=
                (run + 1 == runs.end() ? samples.back().nanoseconds : (run + 1)->second) - run->second;
        } else if (run != first &&
                   test::near(run->first, Qt::red, 24) != test::near((run - 1)->first, Qt::red, 24)) {
            // Counted when just one of two neighbouring runs is red: red, green, blue, red gives
            // 2, as green to blue stays inside the video.
            ++counted.switches;
        }
    }
    return counted;
}

// V2: a picture and a 3 s video (green, then blue) at the real 5 s beat: what the centre shows.
void switchFigure(const VideoRun &run)
{
    writeCampaign(run.root, run.port,
                  {QStringLiteral("/videos/red.png"), QStringLiteral("/videos/green-blue.mp4")});
    say(QStringLiteral("V2: picture ↔ video switches for %1 s").arg(run.seconds));
    QProcess program;
    program.setStandardErrorFile(QProcess::nullDevice());
    start(run, program, run.cfd, {});
    PixelSampler trace(run.secondary.center());
    const qint64 giveUp = monotonicNs() + 60'000'000'000;
    // Running out of time is no error here: if red never comes, countSwitches() returns zeros and
    // the row is not met.
    while (!test::near(trace.latest(), Qt::red, 12) && monotonicNs() < giveUp)
        QThread::msleep(10);
    QThread::sleep(run.seconds);
    const std::vector<PixelSampler::Sample> samples = trace.stop();
    stop(program);
    const Switches counted = countSwitches(samples);
    // At least two switches are asked for as well, since a screen that stayed on one item shows no
    // other colour either.
    run.rows.append({QStringLiteral("V2"),
                     QStringLiteral("picture ↔ video switches (%1): runs of another colour than "
                                    "the two items'")
                         .arg(counted.switches),
                     QString::number(counted.strangers), QStringLiteral("0"), QStringLiteral("—"),
                     QStringLiteral("0"), counted.strangers == 0 && counted.switches >= 2});
    run.notes.append(
        QStringLiteral("V2: %1 samples of the centre pixel over %2 s, %3 switches, %4 runs of another "
                       "colour lasting %5 ms in all")
            .arg(samples.size())
            .arg(run.seconds)
            .arg(counted.switches)
            .arg(counted.strangers)
            .arg(counted.strangeNs / 1e6, 0, 'f', 1));
}

// M3: resident memory with 5 videos among 20 pictures (two videos first, so that two players are
// held), against the 20 pictures alone, after the same time.
void memoryFigure(const VideoRun &run)
{
    const QStringList pictures = PictureSet::rotation().mid(0, PictureSet::heldCount);
    const auto video = [](int i) { return QStringLiteral("/videos/m3-%1.mp4").arg(i); };
    QStringList mixed{video(1), video(2)};
    for (int i = 0, next = 3; i < pictures.size(); ++i) {
        mixed.append(pictures[i]);
        if (i % 7 == 6)
            mixed.append(video(next++));
    }
    // Index 0 is the pictures alone and index 1 the mixed campaign, in the order of the loop
    // below.
    QList<qint64> resident;
    QList<qint64> peak;
    QProcess program;
    program.setStandardErrorFile(QProcess::nullDevice());
    for (const QStringList &campaign : {pictures, mixed}) {
        writeCampaign(run.root, run.port, campaign);
        say(QStringLiteral("M3: %1 items").arg(campaign.size()));
        start(run, program, run.cfd, {}); // once to fill the cache
        QThread::sleep(15);
        stop(program);
        start(run, program, run.cfd, {});
        QThread::sleep(15);
        resident.append(processStatusBytes(pid_t(program.processId()), "VmRSS:"));
        // The highest resident size of this second process so far; it goes into the note and does
        // not decide the row.
        peak.append(processStatusBytes(pid_t(program.processId()), "VmHWM:"));
        stop(program);
    }
    // 280 MiB without and 400 MiB with the videos make +120 MiB, which meets the target.
    const double extra = double(resident[1] - resident[0]) / 1024 / 1024;
    run.rows.append(
        {QStringLiteral("M3"), QStringLiteral("resident memory, 5 videos + 20 pictures (two players held)"),
         QStringLiteral("%1 MiB").arg(resident[1] / 1024.0 / 1024, 0, 'f', 1),
         QStringLiteral("%1 MiB (20 pictures)").arg(resident[0] / 1024.0 / 1024, 0, 'f', 1),
         QStringLiteral("+%1 MiB").arg(extra, 0, 'f', 1), QStringLiteral("≤ +150 MiB"), extra <= 150});
    run.notes.append(
        QStringLiteral("M3: after 15 s, resident %1 / peak %2 MiB with the videos, %3 / %4 MiB without; "
                       "the mixed campaign: %5")
            .arg(resident[1] / 1048576.0, 0, 'f', 1)
            .arg(peak[1] / 1048576.0, 0, 'f', 1)
            .arg(resident[0] / 1048576.0, 0, 'f', 1)
            .arg(peak[0] / 1048576.0, 0, 'f', 1)
            .arg(mixed.join(QStringLiteral(" "))));
}

} // namespace

void videoFigures(const QString &root, const QString &cfd, quint16 port, const QRect &secondary, int seconds,
                  QList<Row> &rows, QStringList &notes)
{
    say(QStringLiteral("V: making the videos"));
    makeVideos(root);
    // Its destructor deletes the folder, so it has to outlive the three steps.
    QTemporaryDir home;
    useHome(home.path());
    storeServerSettings(port);
    QProcessEnvironment env = environment(QStringLiteral("xcb"));
    // Read from this process after useHome(), so that the started programs get the same four
    // folders as the bench itself.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    const VideoRun run{root, cfd, port, secondary, seconds, env, rows, notes};
    playingFigures(run);
    switchFigure(run);
    memoryFigure(run);
}

} // namespace vantra::bench
