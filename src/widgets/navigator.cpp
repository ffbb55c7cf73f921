/*
 * Keeps pages in a stacked layout whose last index is the top of the stack; pushing and popping
 * both make that index current and then announce the new depth.
 */
#include "navigator.h"

#include <QStackedLayout>

namespace vantra {

Navigator::Navigator(QWidget *parent) : QWidget(parent), m_stack(new QStackedLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
}

Navigator *Navigator::of(const QWidget *widget)
{
    // Starts at the parent, so a navigator asked about itself finds the one around it, if any.
    for (QWidget *ancestor = widget ? widget->parentWidget() : nullptr; ancestor;
         ancestor = ancestor->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(ancestor))
            return navigator;
    }
    return nullptr;
}

void Navigator::push(QWidget *page)
{
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    page->setFocus();
    emit depthChanged(depth());
}

void Navigator::pop()
{
    if (!canPop())
        return;
    QWidget *page = top();
    m_stack->removeWidget(page);
    m_stack->setCurrentIndex(m_stack->count() - 1);
    // Deletion waits for the event loop, so a page can call pop() from its own handler.
    page->deleteLater();
    emit depthChanged(depth());
}

bool Navigator::canPop() const
{
    return m_stack->count() > 1;
}

int Navigator::depth() const
{
    return m_stack->count();
}

QWidget *Navigator::top() const
{
    return m_stack->count() > 0 ? m_stack->widget(m_stack->count() - 1) : nullptr;
}

} // namespace vantra
