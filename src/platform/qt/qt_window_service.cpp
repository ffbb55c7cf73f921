#include "qt_window_service.h"

#include "core/detached_task.h"

#include <QTimer>
#include <QVBoxLayout>

namespace vantra {

QtWindowService::QtWindowService() = default;

QtWindowService::~QtWindowService() = default;

QCoro::Task<> QtWindowService::ensureInitialized()
{
    if (!m_window) {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    co_return;
}

void QtWindowService::waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<>()> callback)
{
    // The window is ready once the event loop runs; until then it has no native window to act on.
    QTimer::singleShot(0, m_window.get(), [this, options = std::move(options), callback = std::move(callback)] {
        m_window->setWindowState(m_window->windowState() &
                                 ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
        m_window->setWindowFlag(Qt::Tool, options.skipTaskbar);
        m_window->setWindowTitle(options.title);
        startDetached(callback());
    });
}

void QtWindowService::setContent(QWidget *content) { m_window->layout()->addWidget(content); }

QCoro::Task<> QtWindowService::show()
{
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    co_return;
}

QCoro::Task<> QtWindowService::focus()
{
    m_window->activateWindow();
    co_return;
}

QCoro::Task<bool> QtWindowService::isFullScreen() { co_return m_window->isFullScreen(); }

QCoro::Task<> QtWindowService::setFullScreen(bool fullScreen)
{
    if (fullScreen)
        m_window->showFullScreen();
    else
        m_window->showNormal();
    co_return;
}

QCoro::Task<> QtWindowService::setPosition(QPointF position)
{
    m_window->move(position.toPoint());
    co_return;
}

} // namespace vantra
