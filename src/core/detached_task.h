#pragma once

#include <QCoroTask>

namespace vantra {

// Starts a task that nobody awaits. A failure of the task is written to the
// console as one line, "Unhandled error: …", and the program carries on; a
// CancelledError (the program is ending) is dropped without a word. Tasks
// whose failures are expected say so themselves, in plain words. QCoro drops
// the exception of an unawaited task without a word, so this is the only way
// such a task may be started.
void startDetached(QCoro::Task<> task);

} // namespace vantra
