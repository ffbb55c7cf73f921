/*
 * Builds tray menu items, keeps the menu last applied and passes the platform's icon events on to
 * the registered listeners. A click comes in as an id, is looked up in that menu and goes out as
 * the whole item.
 */
#include "tray_service.h"

#include <atomic>

namespace vantra {
namespace {

int nextItemId()
{
    // Ids start at 1, so the default id 0 matches no item made here.
    static std::atomic<int> lastId{0};
    return ++lastId;
}

} // namespace

TrayMenuItem TrayMenuItem::normal(const QString &key, const QString &label)
{
    return {.id = nextItemId(), .key = key, .type = normalType, .label = label};
}

TrayMenuItem TrayMenuItem::separator()
{
    return {.id = nextItemId(), .key = {}, .type = separatorType, .label = {}};
}

std::optional<TrayMenuItem> TrayMenu::find(int id) const
{
    for (const TrayMenuItem &item : m_items) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

QCoro::Task<> TrayService::setContextMenu(QList<TrayMenuItem> items)
{
    TrayMenu menu(std::move(items));
    co_await applyContextMenu(menu);
    // Stored only once the tray has taken it: if applyContextMenu throws, clicks still resolve
    // against the previous items.
    m_menu = std::move(menu);
}

void TrayService::addListener(TrayListener *listener)
{
    if (!m_listeners.contains(listener))
        m_listeners.append(listener);
}

void TrayService::removeListener(TrayListener *listener) { m_listeners.removeAll(listener); }

template<typename Call>
void TrayService::notifyAll(Call call)
{
    // A listener may add or remove listeners from its callback: a removed one is not called any more.
    const QList<TrayListener *> listeners = m_listeners;
    // Runs over the copy, so a listener added during a callback first hears the next event.
    for (TrayListener *listener : listeners) {
        if (m_listeners.contains(listener))
            call(listener);
    }
}

void TrayService::notifyMouseDown()
{
    notifyAll([](TrayListener *l) { l->onTrayIconMouseDown(); });
}

void TrayService::notifyRightMouseDown()
{
    notifyAll([](TrayListener *l) { l->onTrayIconRightMouseDown(); });
}

void TrayService::notifyMouseUp()
{
    notifyAll([](TrayListener *l) { l->onTrayIconMouseUp(); });
}

void TrayService::notifyRightMouseUp()
{
    notifyAll([](TrayListener *l) { l->onTrayIconRightMouseUp(); });
}

void TrayService::notifyMenuItemChosen(int id)
{
    // A copy, so it stays valid for later listeners even if one replaces the menu meanwhile.
    const std::optional<TrayMenuItem> item = m_menu.find(id);
    if (!item || item->isSeparator())
        return;
    notifyAll([&item](TrayListener *l) { l->onTrayMenuItemClick(*item); });
}

} // namespace vantra
