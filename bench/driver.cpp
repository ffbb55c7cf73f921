#include "driver.h"

#include "baselines.h"
#include "common.h"
#include "options.h"
#include "pictures.h"
#include "processes.h"
#include "proof_figures.h"
#include "screen_probe.h"
#include "start_memory.h"
#include "tls_server.h"
#include "video_figures.h"

#include "core/application_identity.h"
#include "pictures/picture_decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vantra::bench {
namespace {

constexpr double frameMs = 1000.0 / 60.0;
constexpr qint64 bytesPerPixel = 4;

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

QString ms(double value)
{
    return QStringLiteral("%1 ms").arg(value, 0, 'f', value < 100 ? 1 : 0);
}
QString mib(double bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes / 1024 / 1024, 0, 'f', 1);
}
QString times(double value)
{
    return QStringLiteral("%1×").arg(value, 0, 'f', 2);
}

QString list(const QList<double> &values)
{
    QStringList parts;
    for (const double value : values)
        parts.append(QString::number(value, 'f', 0));
    return parts.join(QLatin1Char(' '));
}

} // namespace

int runDriver(const QStringList &arguments)
{
    int argc = 1;
    char name[] = "vantra-bench";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();

    const DriverOptions options = driverOptions(arguments);
    const QString &root = options.root;
    const QString &cfd = options.cfd;
    const QString &serverProgram = options.serverProgram;
    const int reps = options.reps;
    const int u1Seconds = options.u1Seconds;
    const QString &ticks = options.ticks;
    const QString &out = options.out;
    const auto wanted = [&](QChar group) { return options.wanted(group); };
    QString error;
    if (!ensurePictures(root, &error))
        die(error);

    const QString loadBefore = loadAverage();
    QList<Row> rows;
    QStringList notes;
    const QStringList rotation = PictureSet::rotation();
    const QStringList held = rotation.mid(0, PictureSet::heldCount);

    Server fast(serverProgram, root, 0, 0);
    Server slow(serverProgram, root, 100, 10'000'000);

    // D1, D2: refresh → swap with an empty cache, against curl fetching the same files to disk with
    // six connections, as many as browsers and Qt open to one HTTP/1.1 host. D2 also against curl
    // with 50, for information.
    for (const auto &[id, server, target, informationParallel, what] :
         {std::tuple{QStringLiteral("D1"), &fast, 1.3, 0,
                     QStringLiteral("refresh → swap, 50 × 2 MB, no limits, empty cache")},
          std::tuple{QStringLiteral("D2"), &slow, 1.1, 50,
                     QStringLiteral("same, 100 ms per request, 10 MB/s per connection")}}) {
        if (!wanted(id.front()))
            continue;
        constexpr int parallel = 6;
        say(QStringLiteral("%1: %2 runs each").arg(id).arg(reps));
        writeCampaign(root, server->port(), rotation);
        curlMs(server->port(), parallel, rotation); // the server reads the files into memory
        QList<double> ours;
        QList<double> curl;
        QList<double> curlInformation;
        for (int i = 0; i < reps; ++i) {
            ours.append(child(QStringLiteral("download"),
                              {QStringLiteral("--root"), root, QStringLiteral("--port"),
                               QString::number(server->port())},
                              QStringLiteral("offscreen"))
                            .value(QStringLiteral("ms"))
                            .toDouble());
            curl.append(curlMs(server->port(), parallel, rotation));
            if (informationParallel > 0)
                curlInformation.append(curlMs(server->port(), informationParallel, rotation));
        }
        const double ratio = median(ours) / median(curl);
        rows.append({id, what, ms(median(ours)),
                     ms(median(curl)) + QStringLiteral(" (curl -P%1)").arg(parallel), times(ratio),
                     QStringLiteral("≤ %1×").arg(target), ratio <= target});
        QString note = QStringLiteral("%1 runs (ms): ours %2; curl -P%3 %4")
                           .arg(id, list(ours))
                           .arg(parallel)
                           .arg(list(curl));
        if (informationParallel > 0) {
            rows.append(
                {id + QStringLiteral("i"),
                 QStringLiteral("the same against curl with %1 connections").arg(informationParallel),
                 ms(median(ours)),
                 ms(median(curlInformation)) + QStringLiteral(" (curl -P%1)").arg(informationParallel),
                 times(median(ours) / median(curlInformation)), QStringLiteral("(info)"), true});
            note += QStringLiteral("; curl -P%1 %2").arg(informationParallel).arg(list(curlInformation));
        }
        notes.append(note);
    }

    // D3: the same over HTTPS with HTTP/2 from nginx, each response held to 10 MB/s, against curl
    // multiplexing the same transfers over HTTP/2.
    if (wanted(u'D')) {
        say(QStringLiteral("D3: %1 runs each").arg(reps));
        TlsServer tls(root, 10'000'000);
        useHttps(true);
        writeCampaign(root, tls.port(), rotation);
        curlMs(tls.port(), 50, rotation, tls.caFile()); // the files into the page cache
        QList<double> ours;
        QList<double> curl;
        QString ourProtocols;
        QString curlProtocols;
        tls.protocolsSinceLastCall();
        for (int i = 0; i < reps; ++i) {
            ours.append(child(QStringLiteral("download"),
                              {QStringLiteral("--root"), root, QStringLiteral("--port"), QString::number(tls.port()),
                               QStringLiteral("--ca"), tls.caFile()},
                              QStringLiteral("offscreen"))
                            .value(QStringLiteral("ms"))
                            .toDouble());
            ourProtocols = tls.protocolsSinceLastCall();
            curl.append(curlMs(tls.port(), 50, rotation, tls.caFile()));
            curlProtocols = tls.protocolsSinceLastCall();
        }
        useHttps(false);
        const double ratio = median(ours) / median(curl);
        rows.append({QStringLiteral("D3"), QStringLiteral("same over HTTPS + HTTP/2 (nginx), 10 MB/s per response"),
                     ms(median(ours)), ms(median(curl)) + QStringLiteral(" (curl --http2 -P50)"), times(ratio),
                     QStringLiteral("≤ 1.1×"), ratio <= 1.1});
        notes.append(QStringLiteral("D3 runs (ms): ours %1; curl %2; requests of one run: ours %3, curl %4")
                         .arg(list(ours), list(curl), ourProtocols, curlProtocols));
    }

    // C1: one picture to the cover size of a 1920×1080 window, against tjbench at the DCT scale.
    const QSize cover(1920, 1080);
    struct Decode
    {
        QString id;
        QString path;
        QSize size;
        bool jpeg;
    };
    for (const Decode &decode : {Decode{QStringLiteral("C1"), PictureSet::jpeg4k(), size4k, true},
                                 Decode{QStringLiteral("C1b"), PictureSet::jpeg24mp(), size24mp, true},
                                 Decode{QStringLiteral("C1c"), PictureSet::png4k(), size4k, false},
                                 Decode{QStringLiteral("C1d"), PictureSet::webp4k(), size4k, false}}) {
        if (!wanted(u'C'))
            break;
        say(decode.id + QStringLiteral(": ") + decode.path);
        const QJsonObject result =
            child(QStringLiteral("decode-one"), {QStringLiteral("--file"), root + decode.path},
                  QStringLiteral("offscreen"));
        const double ours = result.value(QStringLiteral("ms")).toDouble();
        const QString kind = QFileInfo(decode.path).suffix().toUpper() +
                             (decode.size == size4k ? QStringLiteral(" 4K") : QStringLiteral(" 24 MP"));
        if (decode.jpeg) {
            const QString scale = dctScale(decode.size, cover);
            const double baseline = tjbenchMs(root + decode.path, scale);
            const double ratio = ours / baseline;
            rows.append(
                {decode.id, QStringLiteral("one %1 → cover of 1920×1080").arg(kind), ms(ours),
                 ms(baseline) + QStringLiteral(" (tjbench -scale %1)").arg(scale), times(ratio),
                 QStringLiteral("≤ 1.15×"), ratio <= 1.15});
        } else {
            rows.append({decode.id, QStringLiteral("one %1 → cover of 1920×1080").arg(kind), ms(ours),
                         QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("(info)"), true});
        }
    }

    // C2: 20 pictures at once through the views' pool, against the same decodes on one thread.
    if (wanted(u'C')) {
        say(QStringLiteral("C2"));
        QStringList files;
        for (const QString &path : held)
            files.append(root + path);
        const QJsonObject result =
            child(QStringLiteral("decode-many"), {QStringLiteral("--files"), files.join(QLatin1Char(','))},
                  QStringLiteral("offscreen"));
        const double ours = result.value(QStringLiteral("ms")).toDouble();
        const double baseline = result.value(QStringLiteral("baselineMs")).toDouble();
        const double speedup = baseline / ours;
        rows.append({QStringLiteral("C2"),
                     QStringLiteral("20 × 4K JPEG → cover, %1 cores")
                         .arg(result.value(QStringLiteral("cores")).toInt()),
                     ms(ours), ms(baseline) + QStringLiteral(" (1 thread)"),
                     QStringLiteral("%1× faster").arg(speedup, 0, 'f', 2), QStringLiteral("≥ 1.8× faster"),
                     speedup >= 1.8});
    }

    // M1, M2 and L1 run the slideshow in a full-screen 1920×1080 window on the X display.
    QTemporaryDir warmHome;
    const QStringList serverArguments{QStringLiteral("--root"), root, QStringLiteral("--port"),
                                      QString::number(fast.port())};
    if (wanted(u'M') || wanted(u'L')) {
        say(QStringLiteral("warming a picture cache"));
        child(QStringLiteral("warm"),
              serverArguments + QStringList{QStringLiteral("--home"), warmHome.path()},
              QStringLiteral("offscreen"));
    }
    if (wanted(u'M')) {
        say(QStringLiteral("M1, M2"));
        const QJsonObject result = child(
            QStringLiteral("memory"),
            serverArguments + QStringList{QStringLiteral("--home"), warmHome.path()}, QStringLiteral("xcb"));
        const double idle = result.value(QStringLiteral("idle")).toDouble();
        const double holding = result.value(QStringLiteral("holding")).toDouble();
        const double peak = result.value(QStringLiteral("peak")).toDouble();
        const int count = result.value(QStringLiteral("count")).toInt();
        const QSize window(result.value(QStringLiteral("width")).toInt(),
                           result.value(QStringLiteral("height")).toInt());
        const double picture = double(window.width()) * window.height() * bytesPerPixel;
        const double perPicture = (holding - idle) / count;
        rows.append({QStringLiteral("M1"),
                     QStringLiteral("resident memory per picture held, 20 × 4K in %1×%2")
                         .arg(window.width())
                         .arg(window.height()),
                     mib(perPicture), mib(picture) + QStringLiteral(" (w×h×4)"), times(perPicture / picture),
                     QStringLiteral("≤ 1.15×"), perPicture / picture <= 1.15});
        const double allowed = 2 * count * picture + idle;
        rows.append({QStringLiteral("M2"),
                     QStringLiteral("peak resident memory across a reload of 20 new pictures"), mib(peak),
                     mib(allowed) + QStringLiteral(" (2×20×w×h×4 + idle)"), times(peak / allowed),
                     QStringLiteral("≤ 1.2×"), peak / allowed <= 1.2});
        notes.append(QStringLiteral("M1/M2: idle %1, holding 20 %2, peak during reload %3, after reload %4 "
                                    "(the reload set: 6 JPEG 4K, 4 JPEG 24 MP, 5 PNG 4K, 5 WebP 4K)")
                         .arg(mib(idle), mib(holding), mib(peak),
                              mib(result.value(QStringLiteral("after")).toDouble())));
    }
    if (wanted(u'L')) {
        say(QStringLiteral("L1: %1 switches").arg(ticks));
        const QJsonObject result =
            child(QStringLiteral("switch"),
                  serverArguments + QStringList{QStringLiteral("--home"), warmHome.path(),
                                                QStringLiteral("--ticks"), ticks},
                  QStringLiteral("xcb"));
        const double p99 = result.value(QStringLiteral("p99")).toDouble();
        rows.append({QStringLiteral("L1"),
                     QStringLiteral("rotation tick → new picture in the frame buffer, 50 held, p99"), ms(p99),
                     ms(frameMs) + QStringLiteral(" (one 60 Hz frame)"), times(p99 / frameMs),
                     QStringLiteral("< 1 frame"), p99 < frameMs});
        notes.append(
            QStringLiteral("L1: %1 switches, p50 %2, p99 %3, max %4; pixel re-reads %5, wrong pixels %6")
                .arg(result.value(QStringLiteral("ticks")).toInt())
                .arg(ms(result.value(QStringLiteral("p50")).toDouble()), ms(p99),
                     ms(result.value(QStringLiteral("max")).toDouble()))
                .arg(result.value(QStringLiteral("rereads")).toInt())
                .arg(result.value(QStringLiteral("wrong")).toInt()));
    }

    // S1, U1 and M4: the program itself, against feh showing the same picture full screen.
    if (wanted(u'S') || wanted(u'U') || wanted(u'M')) {
        const QList<QRect> screens = monitors();
        if (screens.size() < 2)
            die(QStringLiteral(
                "S1 needs the virtual display's two monitors (scripts/virtual-display.sh start)"));
        const QRect secondary = screens[1];
        QTemporaryDir home;
        useHome(home.path());
        storeServerSettings(fast.port());
        writeCampaign(root, fast.port(), held);
        say(QStringLiteral("S1: warming the program's cache"));
        child(QStringLiteral("warm"), serverArguments + QStringList{QStringLiteral("--home"), home.path()},
              QStringLiteral("offscreen"));
        ScreenProbe probe;
        probe.lookAt(secondary, decodeCover(root + held.first(), secondary.size()));
        QProcessEnvironment env = environment(QStringLiteral("xcb"));
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        // A borderless window exactly over the secondary monitor, the picture scaled to fill it and
        // centred: what the program shows there. (feh's --fullscreen goes to the primary monitor.)
        QStringList fehArguments{QStringLiteral("--geometry"),
                                 QStringLiteral("%1x%2+%3+%4")
                                     .arg(secondary.width())
                                     .arg(secondary.height())
                                     .arg(secondary.x())
                                     .arg(secondary.y()),
                                 QStringLiteral("--borderless"),
                                 QStringLiteral("--scale-down"),
                                 QStringLiteral("--zoom"),
                                 QStringLiteral("fill"),
                                 QStringLiteral("--hide-pointer"),
                                 QStringLiteral("--no-menus"),
                                 root + held.first()};
        const auto runOnce = [&](bool ours) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            const double time = ours ? startToPicture(process, cfd, {}, probe)
                                     : startToPicture(process, QStringLiteral("feh"), fehArguments, probe);
            stop(process);
            return time;
        };
        const auto startFigure = [&](const QString &id, const QString &what, const QString &target,
                                     double limit) {
            say(QStringLiteral("%1: %2 starts each").arg(id).arg(reps));
            runOnce(true); // file system caches, fonts, plugins
            runOnce(false);
            QList<double> ours;
            QList<double> feh;
            for (int i = 0; i < reps; ++i) {
                ours.append(runOnce(true));
                feh.append(runOnce(false));
            }
            const double ratio = median(ours) / median(feh);
            rows.append({id, what, ms(median(ours)), ms(median(feh)) + QStringLiteral(" (feh)"), times(ratio),
                         target, ratio <= limit});
            notes.append(QStringLiteral("%1 runs (ms): ours %2; feh %3").arg(id, list(ours), list(feh)));
        };
        if (wanted(u'S')) {
            startFigure(QStringLiteral("S1"),
                        QStringLiteral("process start → first picture on screen, warm cache"),
                        QStringLiteral("≤ 1.0×"), 1.0);
            // The same with a campaign of mixed kinds and shapes led by a 4:3 PNG, which has no scaled
            // decoding: the probe waits for the picture framed for the monitor, not for a first guess.
            const QStringList mixed = PictureSet::shapes() + PictureSet::reload();
            writeCampaign(root, fast.port(), mixed);
            child(QStringLiteral("warm"),
                  serverArguments + QStringList{QStringLiteral("--home"), home.path()},
                  QStringLiteral("offscreen"));
            probe.lookAt(secondary, decodeCover(root + mixed.first(), secondary.size()));
            fehArguments.last() = root + mixed.first();
            startFigure(QStringLiteral("S1m"),
                        QStringLiteral("the same, mixed kinds and shapes (4:3 PNG first, square WebP, portrait JPEG, 24 MP)"),
                        QStringLiteral("≤ 1.2×"), 1.2);
            writeCampaign(root, fast.port(), held);
            probe.lookAt(secondary, decodeCover(root + held.first(), secondary.size()));
        }
        if (wanted(u'M')) {
            startMemoryFigures(QStringLiteral("M4"), QStringLiteral("20 × 4K JPEG"), cfd, env, probe, reps, rows,
                               notes);
            const QStringList mixed = PictureSet::shapes() + PictureSet::reload();
            writeCampaign(root, fast.port(), mixed);
            child(QStringLiteral("warm"), serverArguments + QStringList{QStringLiteral("--home"), home.path()},
                  QStringLiteral("offscreen"));
            probe.lookAt(secondary, decodeCover(root + mixed.first(), secondary.size()));
            startMemoryFigures(QStringLiteral("M4m"), QStringLiteral("S1m's 24 mixed pictures"), cfd, env, probe,
                               reps, rows, notes);
            writeCampaign(root, fast.port(), held);
            probe.lookAt(secondary, decodeCover(root + held.first(), secondary.size()));
        }
        if (wanted(u'U')) {
            say(QStringLiteral("U1: rotating for %1 s").arg(u1Seconds));
            QProcess program;
            program.setProcessEnvironment(env);
            program.setStandardOutputFile(QProcess::nullDevice());
            program.setStandardErrorFile(QProcess::nullDevice());
            startToPicture(program, cfd, {}, probe);
            QThread::sleep(3); // every picture decoded
            const auto pid = pid_t(program.processId());
            const qint64 before = cpuTimeNs(pid);
            const qint64 from = monotonicNs();
            QThread::sleep(u1Seconds);
            const qint64 after = cpuTimeNs(pid);
            const double percent = double(after - before) / double(monotonicNs() - from) * 100;
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            QString resident;
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : status.readAll().split('\n'))
                    if (line.startsWith("VmRSS:"))
                        resident = QString::fromLatin1(line.mid(6).simplified());
            }
            if (before < 0 || after < 0 || program.waitForFinished(0))
                die(QStringLiteral("the program ended during U1"));
            stop(program);
            rows.append({QStringLiteral("U1"),
                         QStringLiteral("CPU while rotating for %1 s (the program)").arg(u1Seconds),
                         QStringLiteral("%1 %").arg(percent, 0, 'f', 2), QStringLiteral("—"),
                         QStringLiteral("—"), QStringLiteral("< 0.5 % of a core"), percent < 0.5});
            notes.append(
                QStringLiteral("U1: %1 ms of CPU in %2 s; the program held 20 pictures in %3 resident")
                    .arg(double(after - before) / 1e6, 0, 'f', 0)
                    .arg(u1Seconds)
                    .arg(resident));

            // U2: an empty campaign, so the progress indicator spins; the X server draws its frames.
            writeCampaign(root, fast.port(), {});
            say(QStringLiteral("U2: the progress indicator for %1 s").arg(u1Seconds));
            program.start(cfd, {});
            if (!program.waitForStarted())
                die(QStringLiteral("the program did not start for U2"));
            QThread::sleep(3);
            const auto spinner = pid_t(program.processId());
            const auto xServer = pid_t(qEnvironmentVariableIntValue("VANTRA_XVFB_PID"));
            const qint64 ownBefore = cpuTimeNs(spinner);
            const qint64 xBefore = cpuTimeNs(xServer);
            const qint64 start = monotonicNs();
            QThread::sleep(u1Seconds);
            const double span = double(monotonicNs() - start);
            const double own = double(cpuTimeNs(spinner) - ownBefore) / span * 100;
            const double x = double(cpuTimeNs(xServer) - xBefore) / span * 100;
            if (ownBefore < 0 || program.waitForFinished(0))
                die(QStringLiteral("the program ended during U2"));
            stop(program);
            writeCampaign(root, fast.port(), held);
            rows.append(
                {QStringLiteral("U2"),
                 QStringLiteral("CPU with the progress indicator on show for %1 s").arg(u1Seconds),
                 QStringLiteral("%1 %").arg(own, 0, 'f', 2),
                 xBefore < 0 ? QStringLiteral("—") : QStringLiteral("%1 % (X server)").arg(x, 0, 'f', 2),
                 QStringLiteral("—"), QStringLiteral("≤ 0.5 % of a core"), own <= 0.5});
        }
    }

    if (wanted(u'V')) {
        const QList<QRect> screens = monitors();
        if (screens.size() < 2)
            die(QStringLiteral("V1 needs the virtual display's two monitors (scripts/virtual-display.sh start)"));
        videoFigures(root, cfd, fast.port(), screens[1], 30, rows, notes);
    }
    if (wanted(u'P')) {
        const QList<QRect> screens = monitors();
        if (screens.size() < 2)
            die(QStringLiteral("P1 needs the virtual display's two monitors (scripts/virtual-display.sh start)"));
        proofFigures(root, cfd, fast.port(), screens[1], u1Seconds, rows, notes);
    }

    const QString loadAfter = loadAverage();
    QStringList table{QStringLiteral("| figure | what | ours | baseline | ratio | target | met |"),
                      QStringLiteral("|---|---|---|---|---|---|---|")};
    for (const Row &row : std::as_const(rows)) {
        // Rows whose target is in brackets are for information only.
        QString met = row.met ? QStringLiteral("yes") : QStringLiteral("**no**");
        if (row.target == QLatin1String("(info)"))
            met = QStringLiteral("—");
        else if (row.target.startsWith(QLatin1Char('(')))
            met = QLatin1Char('(') + met + QLatin1Char(')');
        table.append(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |")
                         .arg(row.id, row.what, row.ours, row.baseline, row.ratio, row.target, met));
    }
    QStringList text = table;
    text.append(QString());
    text.append(QStringLiteral("Load average (1, 5, 15 min): %1 before, %2 after; %3 cores.")
                    .arg(loadBefore, loadAfter)
                    .arg(QThread::idealThreadCount()));
    for (const QString &note : std::as_const(notes))
        text.append(QStringLiteral("- ") + note);
    const QByteArray report = text.join(QLatin1Char('\n')).toUtf8() + '\n';
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    if (!out.isEmpty()) {
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly) || file.write(report) != report.size())
            die(QStringLiteral("cannot write ") + out);
    }
    return 0;
}

} // namespace vantra::bench
