#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;

namespace vantra::bench {

// A small HTTP/1.1 file server for the benchmarks: serves the files under a
// root directory (kept in memory, re-read when they change on disk) with
// keep-alive connections. Every request can be held back by a fixed delay, and
// every connection can be capped to a number of bytes per second, so that a
// slow picture host can be played on loopback. A path outside the root or a
// missing file gets 404; a malformed request closes its connection.
class BenchHttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BenchHttpServer)

public:
    BenchHttpServer(QString root, std::chrono::milliseconds delay, qint64 bytesPerSecond,
                    QObject *parent = nullptr);
    ~BenchHttpServer() override;

    // Listens on 127.0.0.1; port 0 takes a free one. False with errorString() when it cannot.
    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    struct File
    {
        QByteArray body;
        QDateTime modified;
        qint64 size = -1;
    };
    struct Connection;

    void onNewConnection();
    void onReadyRead(Connection &connection);
    void startResponse(Connection &connection);
    void pump();
    void pumpOne(Connection &connection);
    void finishResponse(Connection &connection);
    const File *file(const QByteArray &path);

    const QString m_root;
    const std::chrono::milliseconds m_delay;
    const qint64 m_bytesPerSecond;
    QTcpServer m_server;
    QHash<QString, File> m_files;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    // One timer paces every capped connection, instead of one timer each.
    QTimer m_pacer;
};

} // namespace vantra::bench
