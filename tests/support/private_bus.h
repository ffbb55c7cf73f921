#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace vantra::test {

// A session bus of the test's own (dbus-daemon), so that a test plays the desktop's services on it
// without touching the user's. Each connect() is a connection of its own, as a program's would be.
class PrivateBus final
{
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Starts the bus; false, with a warning, when dbus-daemon cannot be started.
    bool start();
    QDBusConnection connect();
    QDBusConnection connect(const QString &name);
    qint64 processId() const { return m_daemon.processId(); }

private:
    QProcess m_daemon;
    QString m_address;
    int m_connections = 0;
};

} // namespace vantra::test
