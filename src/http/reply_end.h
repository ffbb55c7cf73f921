#pragma once

#include <QCoroTask>

class QNetworkReply;

namespace vantra {

// Waits until the reply has finished, or has been deleted without finishing (with its network
// access manager); true when it finished. Unlike awaiting the reply itself, the caller resumes
// from the event loop and never inside one of the reply's own signals or calls (abort() emits
// finished() before it returns), so it may delete the reply at once.
QCoro::Task<bool> replyEnded(QNetworkReply &reply);

} // namespace vantra
