#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace vantra {

// Watches the program's window: refuses the window manager's close requests (Alt+F4,
// the title bar's close), since the tray's "Exit" is the only way out, and tells the
// listener each time the window enters or leaves full screen.
class WindowEvents final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowEvents)

public:
    explicit WindowEvents(QWidget *window);

    void setFullScreenListener(std::function<void(bool)> listener) { m_listener = std::move(listener); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    bool m_fullScreen = false;
    std::function<void(bool)> m_listener;
};

} // namespace vantra
