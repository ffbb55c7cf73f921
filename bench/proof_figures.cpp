/*
 * Measures what proof of display costs. proofFigures runs the program three times with different
 * proof periods and compares the CPU used, then starts a child process for the time of a single
 * sample. In that child, runProofSample shows a picture in a window of its own, runs the checks
 * one after another and prints the timings as named values. proofFigures reads them back by the
 * same names, so the keys on both sides have to match.
 */
#include "proof_figures.h"

#include "common.h"
#include "options.h"
#include "pictures.h"
#include "processes.h"
#include "platform/qt/qt_screen_grab.h"
#include "proof/proof_of_display.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <cstdio>

namespace vantra::bench {
namespace {

// The program's CPU, in % of a core, over `seconds` of rotation with proof of display every
// `period` seconds (0: off), after a start long enough for every picture to be in and decoded.
double rotatingCpu(const QString &cfd, const QProcessEnvironment &env, const QString &period, int seconds)
{
    {
        // Written through this process's QSettings, so useHome has to have run before. sync puts
        // the period on disk before the program starts and reads it.
        QSettings settings;
        settings.setValue(ProofOfDisplay::periodKey, period);
        settings.sync();
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(cfd, {});
    if (!program.waitForStarted())
        die(QStringLiteral("the program did not start for P1"));
    // Nothing warms the cache here, unlike in ProgramFigures, so the first run has to fetch all
    // the held pictures within this wait. Otherwise downloads and decoding would count as
    // rotation.
    QThread::sleep(15); // the campaign in, every picture decoded
    const CpuUse use = cpuUseOver(pid_t(program.processId()), seconds);
    // Checked before stop ends the program, so that a run which died on the way gives no figure.
    if (use.cpuNs < 0 || program.waitForFinished(0))
        die(QStringLiteral("the program ended during P1"));
    stop(program);
    return use.percent;
}

} // namespace

void proofFigures(const QString &root, const QString &cfd, quint16 port, const QRect &secondary, int seconds,
                  QList<Row> &rows, QStringList &notes)
{
    // Removed on return, so it has to stay in scope for all three runs, which share its settings
    // and cache.
    QTemporaryDir home;
    useHome(home.path());
    storeServerSettings(port);
    writeCampaign(root, port, PictureSet::rotation().mid(0, PictureSet::heldCount));
    QProcessEnvironment env = environment(QStringLiteral("xcb"));
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));

    say(QStringLiteral("P1: rotating for %1 s with proof of display off, every 60 s and every 10 s")
            .arg(seconds));
    const double off = rotatingCpu(cfd, env, QStringLiteral("0"), seconds);
    const double on = rotatingCpu(cfd, env, QStringLiteral("60"), seconds);
    const double often = rotatingCpu(cfd, env, QStringLiteral("10"), seconds);
    // The result rests on the difference, not on the total: 0.20 % off and 0.28 % on give +0.08,
    // which passes. P1b is for information and passes whatever it shows.
    rows.append({QStringLiteral("P1"),
                 QStringLiteral("CPU while rotating for %1 s, proof of display every 60 s").arg(seconds),
                 QStringLiteral("%1 %").arg(on, 0, 'f', 2), QStringLiteral("%1 % (off)").arg(off, 0, 'f', 2),
                 QStringLiteral("%1 %").arg(on - off, 0, 'f', 2), QStringLiteral("≤ +0.1 % of a core"),
                 on - off <= 0.1});
    rows.append({QStringLiteral("P1b"), QStringLiteral("the same, proof of display every 10 s"),
                 QStringLiteral("%1 %").arg(often, 0, 'f', 2),
                 QStringLiteral("%1 % (off)").arg(off, 0, 'f', 2),
                 QStringLiteral("%1 %").arg(often - off, 0, 'f', 2), QStringLiteral("(info)"), true});

    say(QStringLiteral("P2: proof samples over a 4K picture on the secondary monitor"));
    // Needs the xcb platform, because the sample grabs a window that is really on screen. No
    // --samples is passed, so the child takes its default of 20.
    const QJsonObject sample = child(
        QStringLiteral("proof-sample"),
        {QStringLiteral("--root"), root, QStringLiteral("--x"), QString::number(secondary.x()),
         QStringLiteral("--y"), QString::number(secondary.y()), QStringLiteral("--width"),
         QString::number(secondary.width()), QStringLiteral("--height"), QString::number(secondary.height())},
        QStringLiteral("xcb"));
    // The child reports microseconds: 5000 becomes 5.0 ms, or 0.30 of a 16.7 ms frame.
    const double uiMs = sample.value(QStringLiteral("uiP50Us")).toDouble() / 1000;
    rows.append({QStringLiteral("P2"),
                 QStringLiteral("one proof sample on the UI thread (%1×%2 grab and rendering), p50")
                     .arg(secondary.width())
                     .arg(secondary.height()),
                 QStringLiteral("%1 ms").arg(uiMs, 0, 'f', 1), QStringLiteral("16.7 ms (one 60 Hz frame)"),
                 QStringLiteral("%1×").arg(uiMs / 16.7, 0, 'f', 2), QStringLiteral("< 1 frame"),
                 uiMs < 16.7});
    notes.append(QStringLiteral("P2: %1 samples, UI thread p50 %2 ms, max %3 ms; a whole sample (with the "
                                "thumbnails made on a thread) p50 %4 ms; verdicts ok: %5")
                     .arg(sample.value(QStringLiteral("samples")).toInt())
                     .arg(uiMs, 0, 'f', 1)
                     .arg(sample.value(QStringLiteral("uiMaxUs")).toDouble() / 1000, 0, 'f', 1)
                     .arg(sample.value(QStringLiteral("wholeP50Us")).toDouble() / 1000, 0, 'f', 1)
                     .arg(sample.value(QStringLiteral("ok")).toInt()));
}

int runProofSample(const QStringList &arguments)
{
    const QString root = option(arguments, QStringLiteral("--root"));
    const QRect area(option(arguments, QStringLiteral("--x")).toInt(),
                     option(arguments, QStringLiteral("--y")).toInt(),
                     option(arguments, QStringLiteral("--width")).toInt(),
                     option(arguments, QStringLiteral("--height")).toInt());
    const int samples = option(arguments, QStringLiteral("--samples"), QStringLiteral("20")).toInt();
    // QApplication keeps referring to argc and argv, so they are locals that outlive app.
    int argc = 1;
    char name[] = "vantra-bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);

    // What the slideshow shows there: the picture covering the monitor, in a borderless window.
    QLabel window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    // Scaled until both sides reach the monitor's, with any excess outside the window: 3840×2160
    // becomes 1920×1080 on a monitor of that size, but 2133×1200 on one of 1920×1200.
    window.setPixmap(QPixmap::fromImage(
        QImage(root + PictureSet::jpeg4k())
            .scaled(area.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
    window.setGeometry(area);
    window.show();
    // windowHandle() is null until the native window exists, so it is tested before isExposed.
    if (!spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10'000))
        die(QStringLiteral("the P2 window was not shown"));
    settle(1000);

    // Stand in for the slideshow: always full screen on this area, never a video, and the window's
    // own rendering to compare with the screen. The hooks point to window, which therefore has to
    // be declared before proof.
    ProofOfDisplay::Hooks hooks{
        .screen = std::make_unique<QtScreenGrab>(&window),
        .slideshowFullScreen = [] { return true; },
        .monitorArea = [area] { return area; },
        .showsVideo = [] { return false; },
        .rendering = [&window] { return window.grab().toImage(); },
        .putWindowBack = []() -> QCoro::Task<> { co_return; },
    };
    ProofOfDisplay proof(std::move(hooks), std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    QList<double> ui;
    QList<double> whole;
    int ok = 0;
    for (int i = 0; i < samples; ++i) {
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        // The coroutine reaches its captures through the lambda object, so run and task are named
        // variables that live until done is set.
        auto run = [&]() -> QCoro::Task<> {
            co_await proof.check();
            done = true;
        };
        auto task = run();
        if (!spinUntil([&] { return done; }, 10'000))
            die(QStringLiteral("a proof sample did not end"));
        // Both lists are in microseconds, as the Us in the result's keys says. This one covers the
        // whole check, including the time spent waiting in spinUntil.
        whole.append(double(timer.nsecsElapsed()) / 1000);
        ui.append(double(proof.lastUiThreadTime().count()));
        ok += proof.result().isOk();
    }
    printResult({{QStringLiteral("samples"), samples},
                 {QStringLiteral("uiP50Us"), percentile(ui, 0.5)},
                 {QStringLiteral("uiMaxUs"), percentile(ui, 1.0)},
                 {QStringLiteral("wholeP50Us"), percentile(whole, 0.5)},
                 {QStringLiteral("ok"), ok}});
    return 0;
}

} // namespace vantra::bench
