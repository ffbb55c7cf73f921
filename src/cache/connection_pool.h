#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <deque>
#include <memory>

class QNetworkAccessManager;

namespace vantra {

class ConnectionWait;

// Hands the file cache's downloads their network access manager. Qt opens at most
// six HTTP/1.1 connections per host and manager, so with one manager the pictures
// of a campaign would come from a slow host six at a time. Downloads share one
// manager while its connections free up promptly; when downloads wait and none
// has finished for a while, the waiting ones are spread over further managers
// (more connections at once), up to a limit. A manager whose connection turns
// out to carry many downloads at once (HTTP/2) takes every waiting download
// without further connections. acquire() yields a manager to be given back
// with release(), or none when the pool went away meanwhile.
class ConnectionPool final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionPool)

public:
    static constexpr int maximumManagers = 9;
    static constexpr int connectionsPerManager = 6;
    // HTTP/2 servers usually allow at least this many downloads at once on a connection.
    static constexpr int downloadsPerMultiplexedManager = 100;
    static constexpr std::chrono::milliseconds patience{100};

    explicit ConnectionPool(QObject *parent = nullptr);
    ~ConnectionPool() override;

    QCoro::Task<QNetworkAccessManager *> acquire();
    void release(QNetworkAccessManager *manager);
    // The manager's connection carries many downloads at once.
    void markMultiplexed(QNetworkAccessManager *manager);

private:
    int indexOf(QNetworkAccessManager *manager) const;
    int capacity(int manager) const;
    int freeManager();
    void grantFirstWaiting(int manager);
    void spread();

    // Children, so that their replies are deleted only after QPointers to the owner are null.
    std::array<QNetworkAccessManager *, maximumManagers> m_managers{};
    std::array<int, maximumManagers> m_running{};
    std::array<bool, maximumManagers> m_multiplexed{};
    int m_opened = 0;
    std::deque<std::shared_ptr<ConnectionWait>> m_waiting;
    QTimer m_spreadTimer;
};

} // namespace vantra
