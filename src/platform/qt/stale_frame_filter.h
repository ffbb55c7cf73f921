#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace vantra {

// Wayland: keeps Qt 6.4 from showing a frame of the widget's old size after it has taken a new
// size from the compositor, such as the one of full screen. Qt sends the new window geometry at
// once but resizes the widget only later, and a frame painted or exposed in between goes out with
// that geometry; Mutter clamps the geometry to the smaller frame and keeps it, as the later frames
// send none: a full-screen window on a 1280x1024 monitor stays one of 1280x753 to it. The widget
// takes the window's size before such a frame instead.
class StaleFrameFilter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StaleFrameFilter)

public:
    explicit StaleFrameFilter(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    // The native window's handle, known from the window's first showing on.
    QPointer<QWindow> m_handle;
};

} // namespace vantra
