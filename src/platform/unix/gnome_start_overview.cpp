/*
 * Closes GNOME Shell's overview over D-Bus, at most once for each object. The state goes from idle
 * to done, through watching when the bus is connected, and never back. While watching, a single
 * read of the property finds an overview that is already open, and the change signal finds one
 * that opens later; both lead to leaveNow(). The watch ends there, when the read fails, or when
 * the timer runs out.
 */
#include "gnome_start_overview.h"

#include "core/console.h"
#include "core/detached_task.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPointer>

namespace vantra {
namespace {

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString shellPath = QStringLiteral("/org/gnome/Shell");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString overviewActive = QStringLiteral("OverviewActive");
const QString leaving = QStringLiteral(
    "GNOME Shell shows its overview over the monitors: leaving it, so that the customer's monitor shows the "
    "slideshow.");
const QString cannotLeave = QStringLiteral("GNOME Shell's overview could not be left, and covers the "
                                           "customer's monitor until somebody leaves it: %1");
const QString cannotTell =
    QStringLiteral("Cannot tell whether GNOME Shell shows its overview over the customer's monitor: %1");

QDBusMessage propertyCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(shellService, shellPath, propertiesInterface, method);
    message.setArguments(arguments);
    // A desktop without GNOME Shell is not to start one.
    message.setAutoStartService(false);
    return message;
}

QDBusMessage readOverview()
{
    return propertyCall(QStringLiteral("Get"), {shellService, overviewActive});
}

QDBusMessage closeOverview()
{
    // Set takes its value as a D-Bus variant, so the bool is wrapped in QDBusVariant; a bare bool
    // would give the call another signature.
    return propertyCall(QStringLiteral("Set"),
                        {shellService, overviewActive, QVariant::fromValue(QDBusVariant(false))});
}

// Tells a missing shell, which is normal on other desktops, from a real failure worth a console
// line.
bool noShell(const QDBusMessage &reply)
{
    return reply.errorName() == u"org.freedesktop.DBus.Error.ServiceUnknown" ||
           reply.errorName() == u"org.freedesktop.DBus.Error.NameHasNoOwner";
}

} // namespace

GnomeStartOverview::GnomeStartOverview(QDBusConnection bus, std::chrono::milliseconds watchTime)
    : m_bus(std::move(bus))
{
    m_watchEnd.setSingleShot(true);
    m_watchEnd.setInterval(watchTime);
    connect(&m_watchEnd, &QTimer::timeout, this, &GnomeStartOverview::stopWatching);
}

void GnomeStartOverview::leave()
{
    if (m_state != State::idle)
        return;
    // Set before the bus is checked, so a call without a bus also uses up the one attempt.
    m_state = State::done;
    if (!m_bus.isConnected())
        return;
    m_state = State::watching;
    // Subscribed before the read is sent, so that an overview opening between the two is not
    // missed.
    m_bus.connect(shellService, shellPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    m_watchEnd.start();
    startDetached(leaveIfOpen());
}

void GnomeStartOverview::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                             const QStringList &)
{
    // A change of other properties has no such key, and the invalid QVariant then reads as false.
    if (m_state == State::watching && interface == shellService && changed.value(overviewActive).toBool())
        startDetached(leaveNow());
}

QCoro::Task<> GnomeStartOverview::leaveIfOpen()
{
    const QPointer<GnomeStartOverview> self(this);
    const QDBusMessage reply = co_await m_bus.asyncCall(readOverview());
    // During the wait the object may have gone, so self is tested before any member; a signal or
    // the timer may also have ended the watch.
    if (!self || m_state != State::watching)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        stopWatching();
        // Most desktops have no GNOME Shell, and no overview to leave.
        if (!noShell(reply))
            console::line(cannotTell.arg(reply.errorMessage()));
        co_return;
    }
    // If the overview is closed now, the watch goes on until a signal or the timer.
    if (reply.arguments().constFirst().value<QDBusVariant>().variant().toBool())
        co_await leaveNow();
}

QCoro::Task<> GnomeStartOverview::leaveNow()
{
    if (m_state != State::watching)
        co_return;
    // Ended before the call goes out, so that a further signal or the pending read cannot send a
    // second one.
    stopWatching();
    console::line(leaving);
    // The object may be gone after this wait, so nothing below uses a member.
    const QDBusMessage reply = co_await m_bus.asyncCall(closeOverview());
    if (reply.type() != QDBusMessage::ReplyMessage)
        console::line(cannotLeave.arg(reply.errorMessage()));
}

void GnomeStartOverview::stopWatching()
{
    m_state = State::done;
    m_watchEnd.stop();
    // The arguments must match those of connect() in leave(), or the subscription stays.
    m_bus.disconnect(shellService, shellPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

} // namespace vantra
