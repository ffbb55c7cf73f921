/*
 * Asks the session bus whether a tray host is there, and asks again until one is. The look closure
 * is the one step, run at once, on each timer tick and when the watcher service registers; it
 * calls onHost, or starts the timer if only the watcher is present.
 */
#include "status_notifier_host.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace vantra {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int answerTimeoutMs = 2000;

bool watcherRegistered(const QDBusConnection &bus)
{
    return bus.interface() && bus.interface()->isServiceRegistered(watcherService);
}

// A blocking property read; an error or a timeout counts as no host.
bool hostRegistered(const QDBusConnection &bus)
{
    QDBusMessage request = QDBusMessage::createMethodCall(
        watcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    request.setArguments({watcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    const QDBusReply<QDBusVariant> reply = bus.call(request, QDBus::Block, answerTimeoutMs);
    return reply.isValid() && reply.value().variant().toBool();
}

} // namespace

void waitForStatusNotifierHost(std::function<void()> onHost)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Lives with the application until a host is found.
    auto *check = new QTimer(QCoreApplication::instance());
    check->setInterval(1000);
    const auto look = [bus, check, onHost = std::move(onHost)] {
        if (hostRegistered(bus)) {
            // Deletion waits for the event loop, so the closure held by the connection lives on
            // while onHost runs. The service watcher is the timer's child and goes with it.
            check->deleteLater();
            check->stop();
            onHost();
        } else if (watcherRegistered(bus)) {
            check->start();
        }
    };
    QObject::connect(check, &QTimer::timeout, check, look);
    auto *watcher =
        new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, check);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, check, look);
    // Comes after the connections, so that a watcher registering in between is not missed.
    look();
}

} // namespace vantra
