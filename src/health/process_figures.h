#pragma once

#include <QtGlobal>

namespace vantra::processFigures {

// This process's resident memory in bytes; 0 where the system does not say.
qint64 residentMemoryBytes();
// The processor time this process has used, user and system, in seconds.
double cpuSeconds();

} // namespace vantra::processFigures
