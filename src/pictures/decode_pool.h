#pragma once

class QThreadPool;

namespace vantra {

// The worker threads that decode pictures and animation frames, a thread per core. The pool is a
// child of the application, whose end waits for running decodes; results are delivered through
// it because it outlives every job.
QThreadPool *decodePool();

} // namespace vantra
