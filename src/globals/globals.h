#pragma once

#include "core/value_notifier.h"

#include <QPointer>

namespace vantra {

class Navigator;

// The program-wide handle on the shell's page navigator, for code outside the
// view tree. It yields no navigator before the shell has been built.
class NavigatorKey final
{
public:
    Navigator *currentNavigator() const;
    void attach(Navigator *navigator);

private:
    QPointer<Navigator> m_navigator;
};

// Asks the slideshow to reload its pictures whenever its value changes. Made
// at first use with the value 0 and never released.
ValueNotifier &refreshNotifier();

NavigatorKey &navigatorKey();

} // namespace vantra
