/*
 * Takes the first argument as the mode, passes the rest to the function behind it and returns that
 * function's result as the exit code. Besides the two modes a user calls there are those for
 * single measurements, such as download, which the download figures start as a child process.
 * Wrong usage gives 2, and pictures that cannot be made give 1.
 */
#include "children.h"
#include "driver.h"
#include "pictures.h"
#include "proof_figures.h"
#include "core/memory_tuning.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

void usage()
{
    // Lists only run and pictures; the measuring modes are accepted below without being named
    // here.
    std::fprintf(stderr,
                 "usage: vantra-bench run --root DIR --cfd PATH --server PATH [--reps N] [--u1-seconds N]\n"
                 "                        [--ticks N] [--out FILE]\n"
                 "       vantra-bench pictures --root DIR\n"
                 "(bench/run.sh builds everything and runs it; see bench/README.md)\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.isEmpty()) {
        usage();
        return 2;
    }
    const QString mode = arguments.takeFirst();
    // Comes before the choice of mode, so the driver and the measuring modes run with the same
    // allocator setup.
    vantra::tuneMemoryAllocator(); // the measurements run the program's code, set up as it is
    using namespace vantra::bench;
    if (mode == QLatin1String("run"))
        return runDriver(arguments);
    if (mode == QLatin1String("pictures")) {
        // Created in this branch only, because runDriver() makes its own and a process may hold
        // just one.
        QCoreApplication app(argc, argv);
        const qsizetype at = arguments.indexOf(QStringLiteral("--root"));
        QString error;
        // A --root as the last word has no value after it and counts as missing.
        if (at < 0 || at + 1 >= arguments.size()) {
            usage();
            return 2;
        }
        if (!ensurePictures(arguments[at + 1], &error)) {
            std::fprintf(stderr, "vantra-bench: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (mode == QLatin1String("download"))
        return runDownload(arguments);
    if (mode == QLatin1String("warm"))
        return runWarm(arguments);
    if (mode == QLatin1String("decode-one"))
        return runDecodeOne(arguments);
    if (mode == QLatin1String("decode-many"))
        return runDecodeMany(arguments);
    if (mode == QLatin1String("memory"))
        return runMemory(arguments);
    if (mode == QLatin1String("switch"))
        return runSwitch(arguments);
    if (mode == QLatin1String("proof-sample"))
        return runProofSample(arguments);
    usage();
    return 2;
}
