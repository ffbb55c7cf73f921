#pragma once

#include <QWidget>

namespace vantra {

class Navigator;

// The root view: the application shell with its page navigator, whose home
// page is the customer-facing slideshow, in the theme of the program. The
// program-wide navigatorKey reaches its navigator from outside the view tree.
class MyApp final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyApp)

public:
    static inline const QString title = QStringLiteral("Vantra CFD");

    explicit MyApp(QWidget *parent = nullptr);
    ~MyApp() override;

    Navigator *navigator() const { return m_navigator; }

private:
    Navigator *m_navigator;
};

} // namespace vantra
