#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vantra::test {

// Long enough for any machine to deliver a datagram that was sent.
inline constexpr std::chrono::milliseconds notifyPatience{30000};

// The socket systemd gives a unit in NOTIFY_SOCKET: AF_UNIX, one datagram a message.
class NotifySocket final
{
public:
    explicit NotifySocket(const QString &path) : m_path(path)
    {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(),
                    std::min<size_t>(name.size(), sizeof address.sun_path - 1));
        m_bound = m_fd >= 0 && bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool bound() const { return m_bound; }
    QString path() const { return m_path; }

    // The next message, or an empty one when none came within the time.
    QByteArray next(std::chrono::milliseconds within = notifyPatience)
    {
        pollfd ready{.fd = m_fd, .events = POLLIN, .revents = 0};
        if (poll(&ready, 1, static_cast<int>(within.count())) != 1)
            return {};
        char buffer[4096];
        const ssize_t size = recv(m_fd, buffer, sizeof buffer, 0);
        return size > 0 ? QByteArray(buffer, size) : QByteArray();
    }

    // What has come so far, already queued.
    QList<QByteArray> drain()
    {
        QList<QByteArray> messages;
        for (QByteArray message = next(std::chrono::milliseconds::zero()); !message.isEmpty();
             message = next(std::chrono::milliseconds::zero()))
            messages << message;
        return messages;
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace vantra::test
