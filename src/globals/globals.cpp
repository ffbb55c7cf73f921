/*
 * Hands out two program-wide objects, each built at its first call and never destroyed.
 */
#include "globals.h"

#include "widgets/navigator.h"

namespace vantra {

// QPointer makes this null again once the navigator is destroyed.
Navigator *NavigatorKey::currentNavigator() const { return m_navigator.data(); }

void NavigatorKey::attach(Navigator *navigator) { m_navigator = navigator; }

ValueNotifier &refreshNotifier()
{
    static auto *notifier = new ValueNotifier(0);
    return *notifier;
}

NavigatorKey &navigatorKey()
{
    static auto *key = new NavigatorKey;
    return *key;
}

} // namespace vantra
