/*
 * Holds the desktop's screen saver off over D-Bus, through either the screen saver service or the
 * portal. setInhibited only records what is wanted and starts catchUp, which sends requests until
 * the held cookie agrees with that wish. At most one catchUp runs at a time, so a change made
 * during a call is picked up by the running loop.
 */
#include "dbus_screen_saver.h"

#include "core/console.h"
#include "core/detached_task.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QScopeGuard>

namespace vantra {
namespace {

const QString reason = QStringLiteral("Showing the slideshow");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
// The portal's Inhibit flag for idleness, which covers the screen saver and the monitor's blanking.
constexpr uint portalIdle = 8;

QDBusMessage inhibition(DBusScreenSaver::Service service)
{
    if (service == DBusScreenSaver::Service::portal) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        message.setArguments({QString(), portalIdle, QVariantMap{{QStringLiteral("reason"), reason}}});
        return message;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(screenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                       screenSaverService, QStringLiteral("Inhibit"));
    message.setArguments({QStringLiteral("Vantra CFD"), reason});
    return message;
}

// The cookie is what Inhibit returned: the screen saver service takes it back as an argument,
// while for the portal it is the path of a request object, which is closed.
QDBusMessage release(DBusScreenSaver::Service service, const QVariant &cookie)
{
    if (service == DBusScreenSaver::Service::portal) {
        return QDBusMessage::createMethodCall(portalService, cookie.value<QDBusObjectPath>().path(),
                                              QStringLiteral("org.freedesktop.portal.Request"),
                                              QStringLiteral("Close"));
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(screenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                       screenSaverService, QStringLiteral("UnInhibit"));
    message.setArguments({cookie});
    return message;
}

// The desktop does not offer the service: no one owns the name, or a portal without the
// Inhibit interface.
bool absent(const QDBusMessage &reply)
{
    static const QStringList names{QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                   QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                   QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                   QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")};
    return names.contains(reply.errorName());
}

} // namespace

DBusScreenSaver::DBusScreenSaver(QDBusConnection bus, Service service)
    : m_bus(std::move(bus))
    , m_service(service)
{}

void DBusScreenSaver::setInhibited(bool inhibited)
{
    m_wanted = inhibited;
    // While a call is under way the new wish is enough, as the loop reads it again. After a
    // failure, a repeated call with true tries again, since there is still no cookie.
    if (!m_busy && m_wanted != m_cookie.has_value())
        startDetached(catchUp());
}

QCoro::Task<> DBusScreenSaver::catchUp()
{
    // Outlives this object in the coroutine's frame: after each await it tells whether the members
    // may still be touched.
    const std::weak_ptr<int> life = m_life;
    m_busy = true;
    // Runs on every way out, including the one where the object is already gone.
    const auto done = qScopeGuard([this, life] {
        if (!life.expired())
            m_busy = false;
    });
    // If the wish turns false while Inhibit is under way, the reply still stores its cookie, and
    // the next round releases it.
    while (m_wanted != m_cookie.has_value()) {
        if (!m_bus.isConnected()) {
            reportOutcome(false);
            co_return;
        }
        if (m_wanted) {
            const QDBusMessage reply = co_await m_bus.asyncCall(inhibition(m_service));
            if (life.expired())
                co_return;
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                // A desktop without the service is an ordinary case: it is reported as not held
                // off, but not printed.
                if (!absent(reply))
                    console::line(QStringLiteral("Screen saver not held off: %1").arg(reply.errorMessage()));
                reportOutcome(false);
                co_return;
            }
            m_cookie = reply.arguments().constFirst();
            reportOutcome(true);
        } else {
            const QDBusMessage request = release(m_service, *m_cookie);
            // The request already carries the cookie. Forgotten before the wait, it is not
            // released twice, even if this call fails, and a new wish leads to a new Inhibit.
            m_cookie.reset();
            const QDBusMessage reply = co_await m_bus.asyncCall(request);
            if (life.expired())
                co_return;
            if (reply.type() != QDBusMessage::ReplyMessage)
                console::line(QStringLiteral("Screen saver not released: %1").arg(reply.errorMessage()));
        }
    }
}

} // namespace vantra
