#include "platform_reports.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>

#include <utility>

namespace vantra {
namespace {

// How long an operation waits for the window manager to carry out a change.
constexpr std::chrono::milliseconds confirmationTimeout{2000};

} // namespace

PlatformReports::PlatformReports(QWindow *window) : m_window(window)
{
    window->installEventFilter(this);
}

PlatformReports::~PlatformReports()
{
    m_waiter->handle = nullptr;
    if (m_window)
        m_window->removeEventFilter(this);
}

bool PlatformReports::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowStateChange:
        ++m_stateCount;
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
        ++m_count;
        [[fallthrough]];
    case QEvent::Expose:
        if (m_waiter->handle)
            wakeLater(m_waiter, std::chrono::milliseconds(0));
        break;
    default:
        break;
    }
    return false;
}

// From the application's event loop, not from within the window's event delivery
// or an event of this object: the resumed operation destroys this object when it ends.
void PlatformReports::wakeLater(const std::shared_ptr<Waiter> &waiter, std::chrono::milliseconds delay)
{
    QTimer::singleShot(delay, QCoreApplication::instance(), [waiter] {
        if (std::coroutine_handle<> handle = std::exchange(waiter->handle, nullptr))
            handle.resume();
    });
}

QCoro::Task<bool> settle(PlatformReports &reports, const std::function<bool()> &applied)
{
    const QDeadlineTimer deadline(confirmationTimeout);
    while (!applied()) {
        if (deadline.hasExpired())
            co_return false;
        co_await reports.next(std::chrono::milliseconds(deadline.remainingTime()));
    }
    co_return true;
}

} // namespace vantra
