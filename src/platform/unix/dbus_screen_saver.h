#pragma once

#include "platform/unix/screen_saver_way.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QVariant>

#include <memory>
#include <optional>

namespace vantra {

// Holds off the screen saver through a service on the session bus: a desktop's
// org.freedesktop.ScreenSaver (Inhibit and UnInhibit with a cookie), or the desktop portal's
// Inhibit for idleness, released by closing the request it answers with. Without a bus or the
// service nothing happens; a refused call is written to the console. The calls are made in
// order, one at a time, so that a release never overtakes the inhibition it ends.
class DBusScreenSaver final : public ScreenSaverWay
{
public:
    enum class Service { screenSaver, portal };

    explicit DBusScreenSaver(QDBusConnection bus = QDBusConnection::sessionBus(),
                             Service service = Service::screenSaver);

    void setInhibited(bool inhibited) override;
    // No call under way.
    bool isSettled() const { return !m_busy; }

private:
    QCoro::Task<> catchUp();

    QDBusConnection m_bus;
    Service m_service;
    bool m_wanted = false;
    bool m_busy = false;
    // What the service handed out for the inhibition: a cookie, or the portal's request.
    std::optional<QVariant> m_cookie;
    // Tells a call under way whether the object is still there when the answer comes.
    std::shared_ptr<int> m_life = std::make_shared<int>();
};

} // namespace vantra
