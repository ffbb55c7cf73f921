#pragma once

#include <QWidget>

class QStackedLayout;

namespace vantra {

// A stack of full pages of which only the top one shows. The first page is the
// home page; pages pushed later cover it until they are popped.
class Navigator final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Navigator)

public:
    explicit Navigator(QWidget *parent = nullptr);

    // The navigator whose page holds the widget, or null when it is on no navigator's page.
    static Navigator *of(const QWidget *widget);

    // Takes ownership of the page and shows it on top.
    void push(QWidget *page);
    // Removes and deletes the top page, unless it is the home page.
    void pop();
    bool canPop() const;
    int depth() const;
    QWidget *top() const;

signals:
    void depthChanged(int depth);

private:
    QStackedLayout *m_stack;
};

} // namespace vantra
