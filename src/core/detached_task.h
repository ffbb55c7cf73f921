#pragma once

#include <QCoroTask>

namespace vantra {

// Starts a task that nobody awaits. A failure of the task is written to the
// console as one line and the program carries on. QCoro drops the exception
// of an unawaited task without a word, so this is the only way such a task
// may be started.
void startDetached(QCoro::Task<> task);

} // namespace vantra
