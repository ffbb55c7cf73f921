#pragma once

#include "platform/api/tray_service.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace vantra {

// The tray service over QSystemTrayIcon and a QMenu of its own. A left or
// right press on the icon is reported as a press (Qt reports no releases). The icon shows from the first
// setIcon on, and appears by itself when a tray host starts later: on X11 Qt
// sees to that. Where Qt does not (Wayland: Qt decides at a process's first icon,
// for good, whether the desktop has a StatusNotifier host), the icon is made only
// once the host wait given says that there is one; the host then shows the menu.
class QtTrayService final : public TrayService
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtTrayService)

public:
    // Calls its argument once there is a tray host: at once, or later, or never.
    using HostWait = std::function<void(std::function<void()> onHost)>;

    explicit QtTrayService(HostWait waitForHost = {});
    ~QtTrayService() override;

    void setIcon(const QString &path) override;
    void setToolTip(const QString &toolTip) override;
    void setContextMenu(const QList<QAction *> &actions) override;
    void popUpContextMenu() override;
    bool hasHost() const override;

    // Null until there is a tray host, with a host wait (see above).
    QSystemTrayIcon *trayIcon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.get(); }

private:
    void makeIcon();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    QPoint menuPosition() const;

    // Top level, so owned here; handed to the icon only for a host that comes late (the X11 tray
    // would open it by itself on a right press). Made before the icon, so that it goes after it.
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QIcon m_iconImage;
    QString m_toolTip;
    bool m_shown = false;
    bool m_hostComesLate;
    // Tells a host wait that outlives the service that it is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>();
};

} // namespace vantra
