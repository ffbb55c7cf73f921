#pragma once

#include <QtGlobal>

#include <functional>

class QThreadPool;

namespace vantra {

// The memory that decodes running at once may take together: a decode starts only while the
// estimates of those running (decodeCost) leave room for its own, and one larger than this runs
// alone. A typical campaign, 20 pictures up to 4K in a 1080p window, holds about 150 MiB once
// decoded; a start should peak within 1.3 times that, which leaves some 45 MiB for the decodes
// in flight beside what is held. A 4K JPEG for 1080p takes about 10 MiB (its file, mapped, and
// the picture decoded at half its size, which is the cover size already), one for 1280×1024 about
// 11 MiB (the part kept decoded at half size and scaled a strip at a time) and a 4K PNG about
// 40 MiB: three or four JPEGs run at once, or one PNG, on any number of cores.
inline constexpr qint64 decodeBudgetBytes = 40 * 1024 * 1024;

// The priority of a decode the screen waits for to show anything: none runs beside it, so that on a
// machine of few cores it has them to itself, and the others start once it has ended.
inline constexpr int awaitedDecodePriority = 2;

// The worker threads that decode pictures and animation frames, a thread per core. The pool is a
// child of the application, whose end waits for running decodes; results are delivered through
// it because it outlives every job.
QThreadPool *decodePool();

// Runs `decode` on the pool once the budget has room for `costBytes`. The waiting decodes start in
// order of priority (higher first, as the pool's), in the order they came within one; a decode
// that does not fit holds back those behind it, so none is passed over for ever.
void startBudgetedDecode(qint64 costBytes, int priority, std::function<void()> decode);

// The estimates of the decodes running now, and the most they came to since the last reset:
// what tests check the budget by.
qint64 decodeBytesInFlight();
qint64 peakDecodeBytesInFlight();
void resetPeakDecodeBytesInFlight();

} // namespace vantra
