#include "local_instance_lock.h"

#include "core/console.h"

#include <QCoroLocalSocket>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace vantra {
namespace {

constexpr std::chrono::milliseconds answerTimeout{2000};

QString lockPath(const QString &name)
{
#if defined(Q_OS_WIN)
    // Windows' runtime location is the user's profile folder, where the file would be in sight.
    QString folder = QDir::tempPath();
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
#endif
    return folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

// Tells the running instance of this start; false when none answers.
QCoro::Task<bool> handOver(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!co_await qCoro(socket).waitForConnected(answerTimeout))
        co_return false;
#if defined(Q_OS_WIN)
    // Windows lets a program in the background take the foreground only when the foreground
    // program allows it: this start, which the user has just made.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    socket.write("raise\n");
    co_await qCoro(socket).waitForBytesWritten(answerTimeout);
    co_return true;
}

} // namespace

LocalInstanceLock::LocalInstanceLock(QString name) : m_name(std::move(name)) {}

QString LocalInstanceLock::lockFile() const
{
    return lockPath(m_name);
}

QCoro::Task<bool> LocalInstanceLock::claim(std::function<void()> onAnotherStart)
{
    auto lock = std::make_unique<QLockFile>(lockPath(m_name));
    lock->setStaleLockTime(0); // only a lock whose process is gone is stale, however young
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            // A lock that cannot be written at all must not keep the shop's display dark.
            console::line(QStringLiteral("Cannot check for another running instance: %1 cannot be written.")
                              .arg(lockPath(m_name)));
            co_return true;
        }
        if (co_await handOver(m_name))
            co_return false;
        // Nobody answers: the lock may be left by an instance that was killed, its process id
        // taken since by a live process. A lock that a live instance holds is never removed.
        if (!lock->removeStaleLockFile() || !lock->tryLock(0))
            co_return false;
    }
    m_lock = std::move(lock);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_name); // the socket of a killed instance
    if (!m_server->listen(m_name)) {
        console::line(
            QStringLiteral("Later starts cannot reach this instance: %1").arg(m_server->errorString()));
        co_return true;
    }
    QLocalServer *server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onAnotherStart] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (onAnotherStart)
                onAnotherStart();
        }
    });
    co_return true;
}

} // namespace vantra
