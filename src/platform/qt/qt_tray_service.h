#pragma once

#include "platform/api/tray_service.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

namespace vantra {

// The tray service over QSystemTrayIcon and a QMenu of its own. A left or
// right press on the icon is reported as a press; Qt reports no releases, so
// the release callbacks never come from here. The icon shows from the first
// setIcon on, and appears by itself when a tray host starts later.
class QtTrayService final : public TrayService
{
public:
    QtTrayService();
    ~QtTrayService() override;

    QCoro::Task<> setIcon(QString path) override;
    QCoro::Task<> setToolTip(QString toolTip) override;
    void popUpContextMenu() override;

    QSystemTrayIcon *trayIcon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.get(); }

protected:
    QCoro::Task<> applyContextMenu(const TrayMenu &menu) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    QPoint menuPosition() const;

    std::unique_ptr<QSystemTrayIcon> m_icon;
    // Top level, so owned here; not handed to the icon, which would open it by itself on a right press.
    std::unique_ptr<QMenu> m_menu;
};

} // namespace vantra
