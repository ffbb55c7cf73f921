#pragma once

#include <QStringList>

namespace vantra::bench {

// The measuring modes the driver runs, each in a process of its own so that
// one figure's memory and threads do not touch another's. Each prints one
// result line (see printResult) and returns the process's exit code.
// Common options: --root DIR (server root), --port N, --home DIR.
int runDownload(const QStringList &arguments);   // D1/D2: refresh → swap with an empty cache
int runWarm(const QStringList &arguments);       // fills the picture cache of --home
int runDecodeOne(const QStringList &arguments);  // C1: one picture decoded to the cover size
int runDecodeMany(const QStringList &arguments); // C2: 20 views decoding at once, and on one thread
int runMemory(const QStringList &arguments);     // M1/M2
int runSwitch(const QStringList &arguments);     // L1

} // namespace vantra::bench
