/*
 * Builds the root widget: a Navigator that fills it, with the slideshow as its first page, and a
 * guard over both. Attaching the navigator to navigatorKey() lets commands push pages without
 * knowing this widget.
 */
#include "my_app.h"

#include "globals/globals.h"
#include "platform/api/tray_service.h"
#include "widgets/navigator.h"
#include "slideshow/customer_facing_display.h"
#include "shell/slideshow_guard.h"
#include "widgets/theme.h"

#include <QVBoxLayout>

namespace vantra {

MyApp::MyApp(ShellParts parts, QWidget *parent)
    : QWidget(parent)
    , m_parts(std::move(parts))
    , m_navigator(new Navigator(this))
{
    // The parts were moved into m_parts above, so the body must not read the parameter.
    setWindowTitle(title);
    setPalette(colorScheme().palette());
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);

    navigatorKey().attach(m_navigator);
    m_navigator->push(new CustomerFacingDisplay(m_parts.loader, m_parts.makeImageView));
    // The end of the session finds the guard with findChild() on the navigator, so it has to stay
    // in that object tree.
    new SlideshowGuard(m_navigator, m_parts.window, m_parts.screenSaver);
    TrayService &tray = m_parts.tray;
    connect(&tray, &TrayService::mouseDown, this, &MyApp::onTrayIconMouseDown);
    connect(&tray, &TrayService::rightMouseDown, this, &MyApp::onTrayIconRightMouseDown);
}

void MyApp::onTrayIconMouseDown()
{
    m_parts.tray.popUpContextMenu();
}

void MyApp::onTrayIconRightMouseDown()
{
    m_parts.tray.popUpContextMenu();
}

} // namespace vantra
