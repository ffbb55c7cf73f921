#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAction;

namespace vantra {

// The program's icon in the desktop's system tray with its tool tip and context menu. The menu
// shows the actions it is given, and a chosen entry triggers its action; the menu opens only when
// asked to (popUpContextMenu), usually on a press on the icon. A set operation that the tray
// refuses throws PlatformError.
class TrayService : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayService)

public:
    TrayService() = default;
    ~TrayService() override = default;

    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &toolTip) = 0;
    // Replaces the whole menu with these actions in their order, separators included. The actions
    // stay their owner's; they must outlive the menu or be replaced before they go.
    virtual void setContextMenu(const QList<QAction *> &actions) = 0;
    // Opens the context menu at the icon.
    virtual void popUpContextMenu() = 0;
    // Whether the desktop has a tray to show the icon in now. Without one, the icon appears
    // once a tray comes.
    virtual bool hasHost() const { return true; }

signals:
    // A press of the left or the right button on the icon. Trays report no releases.
    void mouseDown();
    void rightMouseDown();
};

} // namespace vantra
