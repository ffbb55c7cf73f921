#pragma once

#include "platform/api/screen_saver_inhibitor.h"

#include <QCoroTask>
#include <QDBusConnection>

#include <memory>
#include <optional>

namespace vantra {

// Inhibit and UnInhibit of org.freedesktop.ScreenSaver on a session bus, where a desktop's
// screen saver and power manager listen. Without a bus or the service nothing happens; a
// refused call is written to the console. The calls are made in order, one at a time, so
// that a release never overtakes the inhibition it ends.
class DBusScreenSaver final : public ScreenSaverInhibitor
{
public:
    explicit DBusScreenSaver(QDBusConnection bus = QDBusConnection::sessionBus());

    void setInhibited(bool inhibited) override;
    // No call under way.
    bool isSettled() const { return !m_busy; }

private:
    QCoro::Task<> catchUp();

    QDBusConnection m_bus;
    bool m_wanted = false;
    bool m_busy = false;
    std::optional<uint> m_cookie;
    // Tells a call under way whether the object is still there when the answer comes.
    std::shared_ptr<int> m_life = std::make_shared<int>();
};

} // namespace vantra
