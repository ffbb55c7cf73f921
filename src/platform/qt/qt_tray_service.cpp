#include "qt_tray_service.h"

#include "core/console.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QScreen>
#include <QStyle>

namespace vantra {

QtTrayService::QtTrayService(HostWait waitForHost)
    : m_menu(std::make_unique<QMenu>())
    , m_hostComesLate(bool(waitForHost))
{
    if (waitForHost) {
        waitForHost([this, alive = std::weak_ptr<int>(m_alive)] {
            if (!alive.expired() && !m_icon)
                makeIcon();
        });
    } else
        makeIcon();
}

QtTrayService::~QtTrayService() = default;

void QtTrayService::makeIcon()
{
    m_icon = std::make_unique<QSystemTrayIcon>();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &QtTrayService::onActivated);
    if (m_hostComesLate)
        m_icon->setContextMenu(m_menu.get());
    m_icon->setIcon(m_iconImage);
    m_icon->setToolTip(m_toolTip);
    if (m_shown)
        m_icon->show();
}

bool QtTrayService::hasHost() const
{
    return m_icon && QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayService::setIcon(const QString &path)
{
    QIcon icon(path);
    if (!QFileInfo(path).isReadable() || !QImageReader(path).canRead() || icon.isNull()) {
        console::line(QStringLiteral("Tray icon file %1 cannot be read; the tray shows a stand-in icon")
                          .arg(QDir::toNativeSeparators(path)));
        // The tray is the only control of a window that covers the customer's monitor: it must
        // stay clickable even without its own picture.
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    }
    m_iconImage = icon;
    m_shown = true;
    if (m_icon) {
        m_icon->setIcon(icon);
        m_icon->show();
    }
}

void QtTrayService::setToolTip(const QString &toolTip)
{
    m_toolTip = toolTip;
    if (m_icon)
        m_icon->setToolTip(toolTip);
}

void QtTrayService::setContextMenu(const QList<QAction *> &actions)
{
    m_menu->clear();
    m_menu->addActions(actions);
}

void QtTrayService::popUpContextMenu()
{
    m_menu->popup(menuPosition());
}

void QtTrayService::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    // The second press of a double click arrives as a double click only.
    case QSystemTrayIcon::DoubleClick:
        emit mouseDown();
        break;
    case QSystemTrayIcon::Context:
        emit rightMouseDown();
        break;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
}

// Next to the icon, above it when the icon sits in the lower half of its screen (a bottom
// panel), below it otherwise. Trays that do not tell where the icon is get the menu at the pointer.
QPoint QtTrayService::menuPosition() const
{
    const QRect iconRect = m_icon ? m_icon->geometry() : QRect();
    if (iconRect.isEmpty())
        return QCursor::pos();
    const QScreen *screen = QGuiApplication::screenAt(iconRect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    const QSize size = m_menu->sizeHint();
    QPoint position(iconRect.left(), iconRect.bottom() + 1);
    if (iconRect.center().y() > area.center().y())
        position.setY(iconRect.top() - size.height());
    position.setX(qBound(area.left(), position.x(), qMax(area.left(), area.right() + 1 - size.width())));
    return position;
}

} // namespace vantra
