#include "stale_frame_filter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QWidget>
#include <QWindow>

namespace vantra {

StaleFrameFilter::StaleFrameFilter(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool StaleFrameFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Show && m_window->windowHandle() != m_handle) {
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = m_window->windowHandle();
        if (m_handle)
            m_handle->installEventFilter(this);
        return false;
    }
    // What would paint or show the widget: an expose, or an update that Qt may deliver before the
    // resize it has queued. The first showing goes through as it is: it maps the widget.
    const bool paintsOrShows = event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
    if (paintsOrShows && m_handle && m_handle->isExposed() && m_window->testAttribute(Qt::WA_Mapped) &&
        m_window->size() != m_handle->size()) {
        // The widget takes the window's size first, as that queued resize would give it.
        QResizeEvent resize(m_handle->size(), m_window->size());
        QCoreApplication::sendEvent(m_handle, &resize);
    }
    return false;
}

} // namespace vantra
