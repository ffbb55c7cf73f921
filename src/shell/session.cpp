/*
 * Decides whether this start becomes the running program, serves the starts that come later, and
 * ends the process when the system asks. A later start's key arrives in the callback given to the
 * lock and leads to onAnotherStart(), which shows the window or runs a command as a detached task.
 */
#include "session.h"

#include "core/console.h"
#include "core/detached_task.h"
#include "globals/globals.h"
#include "platform/api/instance_lock.h"
#include "platform/api/session_end.h"
#include "platform/api/window_service.h"
#include "shell/command_line.h"
#include "shell/slideshow_guard.h"
#include "shell/run_command.h"
#include "widgets/navigator.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vantra::session {
namespace {

// Time for the dropped downloads to unwind on the event loop and take their partial files.
constexpr std::chrono::milliseconds unwindTime{300};

QCoro::Task<> bringForward(WindowService &window)
{
    co_await window.show();
    co_await window.focus();
}

// An empty key is a plain second start and only brings the window forward. The targets are fetched
// when a command is about to run, not when the lock is claimed.
void onAnotherStart(const QString &key, WindowService &window, const std::function<CommandTargets()> &targets)
{
    if (key.isEmpty()) {
        startDetached(bringForward(window));
        return;
    }
    const std::optional<Command> command = commandOfKey(key);
    if (!command) {
        console::line(
            QStringLiteral("A later start asked for \"%1\", which is no command of this program.").arg(key));
        return;
    }
    console::line(QStringLiteral("A later start asks for %1.").arg(commandLine::optionOf(*command)));
    startDetached(runCommand(*command, targets()));
}

} // namespace

QCoro::Task<bool> claimOrHandOver(InstanceLock &lock, WindowService &window,
                                  std::function<CommandTargets()> targets)
{
    // The callback outlives this coroutine and holds the window by reference, so the window must
    // last as long as the lock may call it.
    const bool claimed = co_await lock.claim([&window, targets = std::move(targets)](const QString &key) {
        onAnotherStart(key, window, targets);
    });
    if (!claimed)
        console::line(QStringLiteral("Vantra CFD is already running: its window is brought forward."));
    co_return claimed;
}

void endOnRequest(SessionEnd &sessionEnd, std::function<void()> close)
{
    sessionEnd.watch([close = std::move(close)] {
        console::line(QStringLiteral("Ending at the system's request."));
        if (Navigator *navigator = navigatorKey().currentNavigator()) {
            // Released by hand, since std::_Exit() below runs no destructors that could do it.
            if (auto *guard = navigator->findChild<SlideshowGuard *>())
                guard->release();
        }
        close();
        // Like "Exit", the end does not unwind the event loop or run static destructors
        // with widgets and detached tasks still alive.
        QTimer::singleShot(unwindTime, QCoreApplication::instance(), [] {
            // std::_Exit() does not flush the stdio buffers, so the last console lines could be
            // lost without this.
            std::fflush(nullptr);
            std::_Exit(0);
        });
    });
}

} // namespace vantra::session
