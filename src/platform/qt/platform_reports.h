#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace vantra {

// Counts the reports the platform sends about a window's geometry and state
// from its construction on, and lets a coroutine wait for the next one. Qt
// takes a requested geometry as the window's own at once; only these reports
// say what the window manager made of it.
//
// QCoro's signal wait is not used: it runs a queued call into its awaiter for
// each emission, and a second report in the same batch reaches an awaiter
// that has already finished.
class PlatformReports final : public QObject
{
    Q_DISABLE_COPY_MOVE(PlatformReports)

public:
    explicit PlatformReports(QWindow *window);
    ~PlatformReports() override;

    int count() const { return m_count; }
    // The reports of a new state alone: on Wayland only the compositor sends them to the window.
    int stateCount() const { return m_stateCount; }

    // Resumes the awaiting coroutine after the next report, or once the timeout has
    // passed; now and then earlier, so the caller checks what it waits for again.
    auto next(std::chrono::milliseconds timeout)
    {
        struct Awaiter
        {
            PlatformReports *reports;
            std::chrono::milliseconds timeout;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle)
            {
                reports->m_waiter->handle = handle;
                wakeLater(reports->m_waiter, timeout);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this, timeout};
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override;

private:
    struct Waiter
    {
        std::coroutine_handle<> handle;
    };

    static void wakeLater(const std::shared_ptr<Waiter> &waiter, std::chrono::milliseconds delay);

    QPointer<QWindow> m_window;
    std::shared_ptr<Waiter> m_waiter = std::make_shared<Waiter>();
    int m_count = 0;
    int m_stateCount = 0;
};

// Completes once the condition holds, re-checking it at each report; gives up
// after two seconds, since a window manager may never answer. Callers pass a
// named condition: GCC 12 destroys a temporary argument of an awaited call twice.
QCoro::Task<bool> settle(PlatformReports &reports, const std::function<bool()> &applied);

} // namespace vantra
