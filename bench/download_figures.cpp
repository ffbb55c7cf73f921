/*
 * Times our campaign download, run in a child process, beside curl fetching the same rotation, and
 * turns the medians into table rows and the single runs into notes. The two plain figures share
 * one routine and differ in server and target, while the HTTPS figure brings its own TLS server.
 * In both routines the campaign is written for the server's port before any run, a curl run warms
 * the files, and then our runs and curl's take turns. Rows and notes are appended to the caller's
 * lists.
 */
#include "download_figures.h"

#include "baselines.h"
#include "common.h"
#include "figure_text.h"
#include "options.h"
#include "pictures.h"
#include "processes.h"
#include "tls_server.h"

namespace vantra::bench {
namespace {

// As many connections as browsers and Qt open to one HTTP/1.1 host.
constexpr int curlParallel = 6;

// The server is borrowed, not owned: the caller's object has to live until plainDownloadFigure()
// returns.
struct DownloadFigure
{
    // Also names the information row, which adds an "i": D2 gives D2 and D2i.
    QString id;
    Server *server;
    // The largest ratio of our median to curl's that still counts as met; 1.3 allows 30 % more
    // time than curl takes.
    double target;
    int informationParallel; // curl with this many connections as well, for information; 0: not
    QString what;
};

// The child reports its own time under "ms", so starting the process is counted only as far as the
// child counts it. A result without "ms" reads as 0.
double ourDownloadMs(const QStringList &arguments)
{
    return child(QStringLiteral("download"), arguments, QStringLiteral("offscreen"))
        .value(QStringLiteral("ms"))
        .toDouble();
}

void plainDownloadFigure(const DownloadFigure &figure, const QString &root, int reps, QList<Row> &rows,
                         QStringList &notes)
{
    const quint16 port = figure.server->port();
    const QStringList rotation = PictureSet::rotation();
    say(QStringLiteral("%1: %2 runs each").arg(figure.id).arg(reps));
    writeCampaign(root, port, rotation);
    // This run's time is dropped. Without it our first run, which comes before curl's, would bear
    // the cold reads alone.
    curlMs(port, curlParallel, rotation); // the server reads the files into memory
    QList<double> ours;
    QList<double> curl;
    QList<double> curlInformation;
    // Taking turns lets a slow change in the machine's load fall on both sides alike.
    for (int i = 0; i < reps; ++i) {
        ours.append(
            ourDownloadMs({QStringLiteral("--root"), root, QStringLiteral("--port"), QString::number(port)}));
        curl.append(curlMs(port, curlParallel, rotation));
        if (figure.informationParallel > 0)
            curlInformation.append(curlMs(port, figure.informationParallel, rotation));
    }
    // With medians of 1200 ms and 1000 ms the ratio is 1.2, which meets D1's 1.3 but misses D2's
    // 1.1.
    const double ratio = median(ours) / median(curl);
    rows.append({figure.id, figure.what, ms(median(ours)),
                 ms(median(curl)) + QStringLiteral(" (curl -P%1)").arg(curlParallel), times(ratio),
                 QStringLiteral("≤ %1×").arg(figure.target), ratio <= figure.target});
    QString note = QStringLiteral("%1 runs (ms): ours %2; curl -P%3 %4")
                       .arg(figure.id, list(ours))
                       .arg(curlParallel)
                       .arg(list(curl));
    if (figure.informationParallel > 0) {
        const int parallel = figure.informationParallel;
        // report() looks for exactly "(info)" and prints a dash for it, so the true at the end is
        // never shown.
        rows.append({figure.id + QStringLiteral("i"),
                     QStringLiteral("the same against curl with %1 connections").arg(parallel),
                     ms(median(ours)),
                     ms(median(curlInformation)) + QStringLiteral(" (curl -P%1)").arg(parallel),
                     times(median(ours) / median(curlInformation)), QStringLiteral("(info)"), true});
        note += QStringLiteral("; curl -P%1 %2").arg(parallel).arg(list(curlInformation));
    }
    notes.append(note);
}

} // namespace

// D2 is also measured against curl with 50 connections, for information.
void plainDownloadFigures(const QString &root, Server &fast, Server &slow, int reps, QList<Row> &rows,
                          QStringList &notes)
{
    plainDownloadFigure({QStringLiteral("D1"), &fast, 1.3, 0,
                         QStringLiteral("refresh → swap, 50 × 2 MB, no limits, empty cache")},
                        root, reps, rows, notes);
    plainDownloadFigure({QStringLiteral("D2"), &slow, 1.1, 50,
                         QStringLiteral("same, 100 ms per request, 10 MB/s per connection")},
                        root, reps, rows, notes);
}

// Each response is held to 10 MB/s.
void httpsDownloadFigure(const QString &root, int reps, QList<Row> &rows, QStringList &notes)
{
    const QStringList rotation = PictureSet::rotation();
    say(QStringLiteral("D3: %1 runs each").arg(reps));
    TlsServer tls(root, 10'000'000);
    // Switched on before the campaign is written and off again after the last run, so that other
    // figures run without it.
    useHttps(true);
    writeCampaign(root, tls.port(), rotation);
    curlMs(tls.port(), 50, rotation, tls.caFile()); // the files into the page cache
    QList<double> ours;
    QList<double> curl;
    QString ourProtocols;
    QString curlProtocols;
    // The result is dropped on purpose: the call leaves the warm-up's requests behind, so the
    // first reading in the loop covers our run alone.
    tls.protocolsSinceLastCall();
    for (int i = 0; i < reps; ++i) {
        ours.append(ourDownloadMs({QStringLiteral("--root"), root, QStringLiteral("--port"),
                                   QString::number(tls.port()), QStringLiteral("--ca"), tls.caFile()}));
        // Read straight after each side's run to keep the two apart. Each pass overwrites the
        // last, so the note shows the final run's requests.
        ourProtocols = tls.protocolsSinceLastCall();
        curl.append(curlMs(tls.port(), 50, rotation, tls.caFile()));
        curlProtocols = tls.protocolsSinceLastCall();
    }
    useHttps(false);
    const double ratio = median(ours) / median(curl);
    rows.append({QStringLiteral("D3"),
                 QStringLiteral("same over HTTPS + HTTP/2 (nginx), 10 MB/s per response"), ms(median(ours)),
                 ms(median(curl)) + QStringLiteral(" (curl --http2 -P50)"), times(ratio),
                 QStringLiteral("≤ 1.1×"), ratio <= 1.1});
    notes.append(QStringLiteral("D3 runs (ms): ours %1; curl %2; requests of one run: ours %3, curl %4")
                     .arg(list(ours), list(curl), ourProtocols, curlProtocols));
}

} // namespace vantra::bench
