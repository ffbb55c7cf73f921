#pragma once

#include "platform/api/tray_service.h"
#include "shell/shell_parts.h"

#include <QWidget>

namespace vantra {

class Navigator;

// The root view: the application shell with its page navigator, whose home
// page is the customer-facing slideshow, in the theme of the program. The
// program-wide navigatorKey reaches its navigator from outside the view tree.
// While it exists it listens to the system tray: a press on the icon opens the
// tray menu, and a chosen entry is carried out (a failure goes to the console).
// A SlideshowGuard on its navigator keeps the pointer and the screen saver off
// the full-screen slideshow.
class MyApp final : public QWidget, public TrayListener
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyApp)

public:
    static inline const QString title = QStringLiteral("Vantra CFD");

    explicit MyApp(ShellParts parts, QWidget *parent = nullptr);
    ~MyApp() override;

    Navigator *navigator() const { return m_navigator; }

    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(const TrayMenuItem &item) override;

private:
    ShellParts m_parts;
    Navigator *m_navigator;
};

} // namespace vantra
