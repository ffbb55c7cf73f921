#include "session.h"

#include "core/console.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "globals/globals.h"
#include "platform/api/file_cache.h"
#include "platform/api/instance_lock.h"
#include "platform/api/session_end.h"
#include "platform/api/tray_service.h"
#include "platform/api/window_service.h"
#include "services/services.h"
#include "shell/command_line.h"
#include "shell/run_command.h"
#include "shell/main.h"
#include "shell/slideshow_guard.h"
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

// Stands in for the file cache while the program ends, so that nothing starts a new download.
class ClosedFileCache final : public FileCache
{
public:
    QCoro::Task<QString> getSingleFile(const QString &, Use) override
    {
        throw CancelledError(QStringLiteral("Not downloading: the program is ending."));
        co_return QString();
    }
    QString storedFile(const QString &) override { return {}; }
    void discard(const QString &) override {}
};

QCoro::Task<> bringForward()
{
    WindowService &window = services::window();
    co_await window.show();
    co_await window.focus();
}

void onAnotherStart(const QString &key)
{
    if (key.isEmpty()) {
        startDetached(bringForward());
        return;
    }
    const std::optional<Command> command = commandOfKey(key);
    if (!command) {
        console::line(
            QStringLiteral("A later start asked for \"%1\", which is no command of this program.").arg(key));
        return;
    }
    console::line(QStringLiteral("A later start asks for %1.").arg(commandLine::optionOf(*command)));
    startDetached(runCommand(*command));
}

} // namespace

QCoro::Task<bool> claimOrHandOver()
{
    const bool claimed = co_await services::instanceLock().claim(onAnotherStart);
    if (!claimed)
        console::line(QStringLiteral("Vantra CFD is already running: its window is brought forward."));
    co_return claimed;
}

void endOnRequest()
{
    services::sessionEnd().watch([] {
        console::line(QStringLiteral("Ending at the system's request."));
        if (Navigator *navigator = navigatorKey().currentNavigator()) {
            if (auto *guard = navigator->findChild<SlideshowGuard *>())
                guard->release();
        }
        services::setTray(nullptr);
        services::setFileCache(std::make_unique<ClosedFileCache>());
        // Like "Exit", the end does not unwind the event loop or run static destructors
        // with widgets and detached tasks still alive.
        QTimer::singleShot(unwindTime, QCoreApplication::instance(), [] {
            leaveTheFleet();
            std::fflush(nullptr);
            std::_Exit(0);
        });
    });
}

} // namespace vantra::session
