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
const QByteArray raise = QByteArrayLiteral("raise");
const QByteArray accepted = QByteArrayLiteral("ok\n");
constexpr char question = '?';
// Far longer than any command; a longer line is no start of this program.
constexpr qint64 longestRequest = 256;

// In the user's own runtime folder, as the socket is: a bare socket name would be a file in the
// temporary folder that all users share, and another user's would block this one's.
QString pathIn(const QString &name, const QString &suffix)
{
#if defined(Q_OS_WIN)
    // Windows' runtime location is the user's profile folder, where the file would be in sight.
    QString folder = QDir::tempPath();
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
#endif
    return folder + QLatin1Char('/') + name + suffix;
}

QString lockPath(const QString &name)
{
    return pathIn(name, QStringLiteral(".lock"));
}

QString socketPath(const QString &name)
{
#if defined(Q_OS_WIN)
    return name; // a named pipe, which the user-only access option keeps to this user
#else
    return pathIn(name, QStringLiteral(".socket"));
#endif
}

// Writes the request to the running program and waits for its answer's line; none when none answers.
QCoro::Task<std::optional<QByteArray>> request(const QString &name, const QByteArray &line)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(name));
    if (!co_await qCoro(socket).waitForConnected(answerTimeout))
        co_return std::nullopt;
#if defined(Q_OS_WIN)
    // Windows lets a program in the background take the foreground only when the foreground
    // program allows it: this start, which the user has just made.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    socket.write(line + '\n');
    co_await qCoro(socket).waitForBytesWritten(answerTimeout);
    while (!socket.canReadLine() && co_await qCoro(socket).waitForReadyRead(answerTimeout)) {
    }
    if (!socket.canReadLine())
        co_return std::nullopt;
    co_return socket.readLine();
}

QCoro::Task<bool> sendCommand(const QString &name, const QByteArray &line)
{
    co_return co_await request(name, line) == accepted;
}

} // namespace

LocalInstanceLock::LocalInstanceLock(QString name) : m_name(std::move(name)) {}

QString LocalInstanceLock::lockFile() const
{
    return lockPath(m_name);
}

QCoro::Task<bool> LocalInstanceLock::claim(RequestListener onAnotherStart)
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
        if (co_await sendCommand(m_name, raise))
            co_return false;
        // Nobody answers: the lock may be left by an instance that was killed, its process id
        // taken since by a live process. A lock that a live instance holds is never removed.
        if (!lock->removeStaleLockFile() || !lock->tryLock(0))
            co_return false;
    }
    m_lock = std::move(lock);
    listen(std::move(onAnotherStart));
    co_return true;
}

QCoro::Task<bool> LocalInstanceLock::send(QString command)
{
    co_return co_await sendCommand(m_name, command.toUtf8());
}

QCoro::Task<std::optional<QByteArray>> LocalInstanceLock::ask(QString text)
{
    std::optional<QByteArray> answer = co_await request(m_name, question + text.toUtf8());
    if (answer)
        *answer = answer->trimmed();
    co_return answer;
}

void LocalInstanceLock::answerWith(Answerer answerer)
{
    *m_answerer = std::move(answerer);
}

void LocalInstanceLock::listen(RequestListener onAnotherStart)
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath(m_name)); // the socket of a killed instance
    if (!m_server->listen(socketPath(m_name))) {
        console::line(
            QStringLiteral("Later starts cannot reach this instance: %1").arg(m_server->errorString()));
        return;
    }
    QLocalServer *server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onAnotherStart, answerer = m_answerer] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onAnotherStart, answerer] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > longestRequest)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(longestRequest).trimmed();
                if (line.startsWith(question)) {
                    // A question changes nothing; a program that has no answer yet gives an empty line.
                    const QString asked = QString::fromUtf8(line.mid(1));
                    socket->write((*answerer ? (*answerer)(asked) : QByteArray()) + '\n');
                    socket->flush();
                    socket->disconnectFromServer();
                    return;
                }
                // Answered first: a command may end this program.
                socket->write(accepted);
                socket->flush();
                socket->disconnectFromServer();
                if (onAnotherStart)
                    onAnotherStart(line == raise ? QString() : QString::fromUtf8(line));
            });
        }
    });
}

} // namespace vantra
