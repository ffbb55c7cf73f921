#include "main.h"

#include "core/console.h"
#include "display/display_changes.h"
#include "display/display_manager.h"
#include "shell/my_app.h"
#include "services/services.h"
#include "platform/api/window_service.h"
#include "shell/session.h"
#include "shell/tray/system_tray.h"

#include <QCoreApplication>
#include <QTimer>

#include <exception>

namespace vantra {

QCoro::Task<> main()
{
    displayChanges::follow();
    WindowService &window = services::window();
    co_await window.ensureInitialized();

    // Nobody waits for the readiness chain; it interleaves with the steps below.
    window.waitUntilReadyToShow(WindowOptions{.skipTaskbar = false, .title = MyApp::title}, onWindowReady);

    // Without a tray nobody can move the window off the customer's monitor, but a program
    // without its pictures helps nobody either: the root view runs regardless.
    try {
        co_await initSystemTray();
    } catch (const std::exception &e) {
        console::error(QStringLiteral("Tray icon could not be set up: %1").arg(QString::fromUtf8(e.what())));
    }

    window.setContent(new MyApp);
}

QCoro::Task<> start()
{
    if (!co_await session::claimOrHandOver()) {
        // Queued: the event loop may not run yet, and an exit before it starts is lost.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        co_return;
    }
    co_await main();
    session::endOnRequest();
}

QCoro::Task<> onWindowReady()
{
    WindowService &window = services::window();
    co_await window.show();
    co_await window.focus();
    co_await DisplayManager::instance().moveToSecondaryDisplay();
}

} // namespace vantra
