#include "detached_task.h"

#include "console.h"
#include "errors.h"

#include <exception>

namespace vantra {
namespace {

QCoro::Task<> guarded(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (const CancelledError &) {
        // The program is ending: the failure is its own doing.
    } catch (const std::exception &e) {
        console::error(QStringLiteral("Unhandled error: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        console::error(QStringLiteral("Unhandled error of unknown type"));
    }
}

} // namespace

void startDetached(QCoro::Task<> task)
{
    // The returned task is dropped at once; the coroutine frame frees itself when it finishes.
    guarded(std::move(task));
}

} // namespace vantra
