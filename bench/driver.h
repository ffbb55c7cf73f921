#pragma once

#include <QStringList>

namespace vantra::bench {

// Measures every figure beside its baseline in one run and prints the table
// (and writes it as Markdown with --out). Returns 0 when every figure could be
// measured, whether or not it meets its target.
int runDriver(const QStringList &arguments);

} // namespace vantra::bench
