/*
 * Runs dbus-daemon as a child process and opens connections to the address it prints. start() has
 * to succeed before connect() has an address to use.
 */
#include "support/private_bus.h"

#include <QDeadlineTimer>

namespace vantra::test {

PrivateBus::~PrivateBus()
{
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

bool PrivateBus::start()
{
    // With --nofork the daemon stays the direct child, so terminate() and processId() reach it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted()) {
        qWarning("dbus-daemon is missing (scripts/install-deps.sh installs it)");
        return false;
    }
    const QDeadlineTimer deadline(30'000);
    // Waits for a whole line, since output can arrive in pieces.
    while (!m_daemon.canReadLine() && !deadline.hasExpired())
        m_daemon.waitForReadyRead(int(deadline.remainingTime()));
    if (!m_daemon.canReadLine()) {
        qWarning("dbus-daemon told no address");
        return false;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return true;
}

QDBusConnection PrivateBus::connect()
{
    // Names run c1, c2 and so on: connectToBus() gives the existing connection back for a name in
    // use.
    return connect(QStringLiteral("c%1").arg(++m_connections));
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace vantra::test
