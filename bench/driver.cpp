/*
 * Runs the wanted groups of figures one after another and prints a single report. Options and
 * pictures come first, then the two servers, whose ports the groups share. The groups append to
 * the same rows and notes, so the order of the blocks in runDriver() is the order of the table.
 * Where something needed is missing, die() ends the process and no partial table is written.
 */
#include "driver.h"

#include "decode_figures.h"
#include "download_figures.h"
#include "figure_text.h"
#include "options.h"
#include "pictures.h"
#include "processes.h"
#include "program_figures.h"
#include "proof_figures.h"
#include "screen_probe.h"
#include "video_figures.h"
#include "window_figures.h"

#include "core/application_identity.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace vantra::bench {
namespace {

// Prints before it opens the file, so the table is on standard output even when the file cannot be
// written.
void writeReport(const QByteArray &report, const QString &out)
{
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    if (out.isEmpty())
        return;
    QFile file(out);
    // A write that takes only part of the report counts as a failure, like a file that does not
    // open.
    if (!file.open(QIODevice::WriteOnly) || file.write(report) != report.size())
        die(QStringLiteral("cannot write ") + out);
}

// S1, U1 and M4: the program itself, against feh showing the same picture full screen.
void programFigures(const DriverOptions &options, quint16 port, QList<Row> &rows, QStringList &notes)
{
    ProgramFigures figures(options.root, options.cfd, port, options.reps, rows, notes);
    if (options.wanted(u'S'))
        figures.startFigures();
    if (options.wanted(u'M'))
        figures.startMemoryFigures();
    if (options.wanted(u'U')) {
        figures.cpuWhileRotating(options.u1Seconds);
        figures.cpuWithProgressIndicator(options.u1Seconds);
    }
}

void videoFigures(const DriverOptions &options, quint16 port, QList<Row> &rows, QStringList &notes)
{
    const QList<QRect> screens = monitors();
    if (screens.size() < 2)
        die(QStringLiteral("V1 needs the virtual display's two monitors (scripts/virtual-display.sh start)"));
    bench::videoFigures(options.root, options.cfd, port, screens[1], 30, rows, notes);
}

} // namespace

int runDriver(const QStringList &arguments)
{
    // Qt gets a command line of its own with just the name, so it never sees the bench's options.
    // It keeps references to argc and argv, which therefore have to live as long as app.
    int argc = 1;
    char name[] = "vantra-bench";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();

    const DriverOptions options = driverOptions(arguments);
    const QString &root = options.root;
    QString error;
    if (!ensurePictures(root, &error))
        die(error);

    // Read once the pictures are ready and before the servers start; the second reading follows
    // the last figure.
    const QString loadBefore = loadAverage();
    QList<Row> rows;
    QStringList notes;
    // The last two numbers are the wait per request in ms and the bytes a second per connection,
    // with 0 for no limit: D1's server, then D2's.
    Server fast(options.serverProgram, root, 0, 0);
    Server slow(options.serverProgram, root, 100, 10'000'000);

    if (options.wanted(u'D')) {
        plainDownloadFigures(root, fast, slow, options.reps, rows, notes);
        httpsDownloadFigure(root, options.reps, rows, notes);
    }
    if (options.wanted(u'C')) {
        decodeOneFigures(root, rows);
        decodeManyFigure(root, PictureSet::rotation().mid(0, PictureSet::heldCount), rows);
    }
    if (options.wanted(u'M') || options.wanted(u'L')) {
        // One warm home serves both groups and is gone at the end of this block, before the
        // program's own figures start.
        const WarmHome home(root, fast.port());
        if (options.wanted(u'M'))
            memoryFigures(home, rows, notes);
        if (options.wanted(u'L'))
            switchFigure(home, options.ticks, rows, notes);
    }
    // M stands in two blocks: --only M runs memoryFigures() above and startMemoryFigures() through
    // this call.
    if (options.wanted(u'S') || options.wanted(u'U') || options.wanted(u'M'))
        programFigures(options, fast.port(), rows, notes);
    if (options.wanted(u'V'))
        videoFigures(options, fast.port(), rows, notes);

    if (options.wanted(u'P')) {
        const QList<QRect> screens = monitors();
        if (screens.size() < 2)
            die(QStringLiteral("P1 needs the virtual display's two monitors (scripts/virtual-display.sh start)"));
        // P has no length option of its own and shares --u1-seconds with the U group.
        proofFigures(options.root, options.cfd, fast.port(), screens[1], options.u1Seconds, rows, notes);
    }

    writeReport(report(rows, notes, loadBefore, loadAverage()), options.out);
    return 0;
}

} // namespace vantra::bench
