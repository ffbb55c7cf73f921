#pragma once

#include "shell/shell_parts.h"

#include <QWidget>

namespace vantra {

class Navigator;

// The root view: the application shell with its page navigator, whose home
// page is the customer-facing slideshow, in the theme of the program. The
// program-wide navigatorKey reaches its navigator from outside the view tree.
// While it exists a press on the tray icon opens the tray menu.
// A SlideshowGuard on its navigator keeps the pointer and the screen saver off
// the full-screen slideshow.
class MyApp final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyApp)

public:
    static inline const QString title = QStringLiteral("Vantra CFD");

    explicit MyApp(ShellParts parts, QWidget *parent = nullptr);

    Navigator *navigator() const { return m_navigator; }

    void onTrayIconMouseDown();
    void onTrayIconRightMouseDown();

private:
    ShellParts m_parts;
    Navigator *m_navigator;
};

} // namespace vantra
