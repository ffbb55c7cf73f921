#include "dbus_screen_saver.h"

#include "core/console.h"
#include "core/detached_task.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusReply>
#include <QScopeGuard>

namespace vantra {
namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage call(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, service, method);
    message.setArguments(arguments);
    return message;
}

} // namespace

DBusScreenSaver::DBusScreenSaver(QDBusConnection bus) : m_bus(std::move(bus)) {}

void DBusScreenSaver::setInhibited(bool inhibited)
{
    m_wanted = inhibited;
    if (!m_busy && m_wanted != m_cookie.has_value())
        startDetached(catchUp());
}

QCoro::Task<> DBusScreenSaver::catchUp()
{
    const std::weak_ptr<int> life = m_life;
    m_busy = true;
    const auto done = qScopeGuard([this, life] {
        if (!life.expired())
            m_busy = false;
    });
    while (m_wanted != m_cookie.has_value()) {
        if (!m_bus.isConnected())
            co_return;
        if (m_wanted) {
            const QDBusMessage request =
                call(QStringLiteral("Inhibit"),
                     {QStringLiteral("Vantra CFD"), QStringLiteral("Showing the slideshow")});
            const QDBusReply<uint> reply = co_await m_bus.asyncCall(request);
            if (life.expired())
                co_return;
            if (!reply.isValid() && reply.error().type() == QDBusError::ServiceUnknown)
                co_return; // no desktop screen saver on this bus
            if (!reply.isValid()) {
                console::line(QStringLiteral("Screen saver not held off: %1").arg(reply.error().message()));
                co_return;
            }
            m_cookie = reply.value();
        } else {
            const QDBusMessage request = call(QStringLiteral("UnInhibit"), {*m_cookie});
            m_cookie.reset();
            const QDBusReply<void> reply = co_await m_bus.asyncCall(request);
            if (life.expired())
                co_return;
            if (!reply.isValid())
                console::line(QStringLiteral("Screen saver not released: %1").arg(reply.error().message()));
        }
    }
}

} // namespace vantra
