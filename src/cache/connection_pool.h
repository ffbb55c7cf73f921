#pragma once

#include <QCoroTask>
#include <QObject>

#include <deque>
#include <memory>

class QNetworkAccessManager;

namespace vantra {

class ConnectionWait;

// Hands the file cache's downloads their network access manager, as a browser shares its
// connections: one manager, so at most six HTTP/1.1 connections to a host (Qt's limit per host
// and manager), and as many downloads in flight as it has connections; the others wait for one
// to finish. A manager whose connection turns out to carry many downloads at once (HTTP/2) takes
// every waiting download. acquire() yields the manager, to be given back with release(), or none
// when the pool went away meanwhile.
class ConnectionPool final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionPool)

public:
    static constexpr int connectionsPerHost = 6;
    // HTTP/2 servers usually allow at least this many downloads at once on a connection.
    static constexpr int downloadsPerMultiplexedConnection = 100;

    explicit ConnectionPool(QObject *parent = nullptr);
    ~ConnectionPool() override;

    QCoro::Task<QNetworkAccessManager *> acquire();
    void release(QNetworkAccessManager *manager);
    // The manager's connection carries many downloads at once.
    void markMultiplexed(QNetworkAccessManager *manager);

private:
    int capacity() const;
    void grantFirstWaiting();

    // A child, so that its replies are deleted only after QPointers to the owner are null.
    QNetworkAccessManager *m_manager;
    int m_running = 0;
    bool m_multiplexed = false;
    std::deque<std::shared_ptr<ConnectionWait>> m_waiting;
};

} // namespace vantra
