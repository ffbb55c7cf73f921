/*
 * Filters the window's own events: a close is swallowed, and a state change reaches the listener
 * only when full screen itself has flipped.
 */
#include "window_events.h"

#include <QCloseEvent>
#include <QWidget>

namespace vantra {

WindowEvents::WindowEvents(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool WindowEvents::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    // Minimizing and maximizing send this event too; the remembered value leaves them out.
    if (event->type() == QEvent::WindowStateChange && m_window->isFullScreen() != m_fullScreen) {
        m_fullScreen = m_window->isFullScreen();
        if (m_listener)
            m_listener(m_fullScreen);
    }
    return false;
}

} // namespace vantra
