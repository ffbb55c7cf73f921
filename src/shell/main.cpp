#include "main.h"

#include "my_app.h"
#include "platform/services.h"
#include "platform/window_service.h"

namespace vantra {

QCoro::Task<> main()
{
    WindowService &window = services::window();
    co_await window.ensureInitialized();

    // Nobody waits for the readiness chain; it interleaves with the steps below.
    window.waitUntilReadyToShow(WindowOptions{.skipTaskbar = false, .title = MyApp::title}, onWindowReady);

    window.setContent(new MyApp);
}

QCoro::Task<> onWindowReady()
{
    WindowService &window = services::window();
    co_await window.show();
    co_await window.focus();
}

} // namespace vantra
