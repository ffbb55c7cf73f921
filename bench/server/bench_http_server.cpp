/*
 * Answers GET and HEAD requests on loopback from an event loop, with one response at a time per
 * connection. Incoming bytes gather in the connection's input until a request head is complete;
 * the response is then built, held back for the delay if there is one, and either written whole or
 * fed out in pieces by the shared pacing timer. Finishing a response frees the connection and
 * takes up a request that arrived meanwhile. Both ways of sending must end in finishResponse, or
 * the connection stays busy and ignores further requests.
 */
#include "bench_http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <deque>

namespace vantra::bench {
namespace {

constexpr int pacingIntervalMs = 2;
// Bytes kept in the socket's own buffer ahead of the kernel; more would hide the cap.
constexpr qint64 socketBacklog = 256 * 1024;
constexpr qsizetype maximumHeadSize = 64 * 1024;

// The /api/ prefix is tested first, so such a path is JSON whatever its extension.
QByteArray contentType(const QByteArray &path)
{
    if (path.startsWith("/api/") || path.endsWith(".json"))
        return "application/json";
    if (path.endsWith(".jpg") || path.endsWith(".jpeg"))
        return "image/jpeg";
    if (path.endsWith(".png"))
        return "image/png";
    if (path.endsWith(".webp"))
        return "image/webp";
    return "application/octet-stream";
}

} // namespace

// Held by m_connections under its socket. Deferred callbacks capture the socket and look the
// connection up again, so one that has closed meanwhile is simply not found.
struct BenchHttpServer::Connection
{
    QTcpSocket *socket = nullptr;
    QByteArray input;
    bool busy = false; // a response is delayed or being sent
    bool closeAfter = false;
    QByteArray head;
    QByteArray body;
    qint64 sent = 0; // of head + body
    // Since the first byte of a capped response; it never runs ahead of the rate from then on.
    QElapsedTimer sending;
};

BenchHttpServer::BenchHttpServer(QString root, std::chrono::milliseconds delay, qint64 bytesPerSecond,
                                 QObject *parent)
    : QObject(parent)
    , m_root(QDir(root).absolutePath())
    , m_delay(delay)
    , m_bytesPerSecond(bytesPerSecond)
{
    connect(&m_server, &QTcpServer::newConnection, this, &BenchHttpServer::onNewConnection);
    m_pacer.setTimerType(Qt::PreciseTimer);
    m_pacer.setInterval(pacingIntervalMs);
    connect(&m_pacer, &QTimer::timeout, this, &BenchHttpServer::pump);
}

BenchHttpServer::~BenchHttpServer() = default;

bool BenchHttpServer::listen(quint16 port)
{
    // Qt queues only 30 pending connections by default.
    m_server.setMaxPendingConnections(1000);
    return m_server.listen(QHostAddress::LocalHost, port);
}

void BenchHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (const auto connection = m_connections.value(socket))
                onReadyRead(*connection);
        });
        // Ends uncapped responses only, once the socket's buffer is empty; capped ones end in
        // pumpOne. The test of sent keeps a response that is still waiting out its delay from
        // being finished.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            const auto connection = m_connections.value(socket);
            if (connection && connection->busy && m_bytesPerSecond <= 0 && connection->sent > 0 &&
                socket->bytesToWrite() == 0)
                finishResponse(*connection);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void BenchHttpServer::onReadyRead(Connection &connection)
{
    // Input is stored even while busy, because finishResponse looks there for the next request.
    connection.input += connection.socket->readAll();
    if (connection.busy)
        return;
    const qsizetype end = connection.input.indexOf("\r\n\r\n");
    if (end < 0) {
        if (connection.input.size() > maximumHeadSize)
            connection.socket->abort();
        return;
    }
    const QByteArray headText = connection.input.left(end);
    // Only this head and its blank line go; a pipelined request behind it stays for later.
    connection.input.remove(0, end + 4);

    const QList<QByteArray> lines = headText.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || (requestLine[0] != "GET" && requestLine[0] != "HEAD")) {
        connection.socket->abort();
        return;
    }
    // HTTP/1.1 keeps the connection open by default and other versions close it; a Connection
    // header overrides either, so HTTP/1.0 with "keep-alive" stays open.
    connection.closeAfter = requestLine[2] != "HTTP/1.1";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed().toLower();
        if (line.startsWith("connection:"))
            connection.closeAfter = line.mid(11).trimmed() == "close";
    }

    // The query is cut before decoding, so an encoded "%3F" stays part of the file name. The ".."
    // test comes after decoding, so it also matches "%2e%2e".
    QByteArray path = requestLine[1];
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    path = QByteArray::fromPercentEncoding(path);
    const File *found = path.split('/').contains("..") ? nullptr : file(path);
    // HEAD for an existing file sends no body but still reports the file's full size. The body
    // shares the cached bytes, so it stays valid if the cache entry is replaced during sending.
    connection.body =
        found ? (requestLine[0] == "HEAD" ? QByteArray() : found->body) : QByteArray("not found");
    connection.head =
        "HTTP/1.1 " + QByteArray(found ? "200 OK" : "404 Not Found") +
        "\r\nContent-Type: " + (found ? contentType(path) : QByteArray("text/plain")) +
        "\r\nContent-Length: " + QByteArray::number(found ? found->size : connection.body.size()) +
        "\r\nCache-Control: " + (path.startsWith("/api/") ? "no-store" : "max-age=86400") +
        "\r\nConnection: " + (connection.closeAfter ? "close" : "keep-alive") + "\r\n\r\n";
    connection.sent = 0;
    connection.busy = true;

    QTcpSocket *socket = connection.socket;
    if (m_delay.count() > 0) {
        // With the socket as context, the timer's callback is dropped when the socket is
        // destroyed.
        QTimer::singleShot(m_delay, socket, [this, socket] {
            if (const auto connection = m_connections.value(socket))
                startResponse(*connection);
        });
    } else {
        startResponse(connection);
    }
}

void BenchHttpServer::startResponse(Connection &connection)
{
    if (m_bytesPerSecond <= 0) {
        connection.socket->write(connection.head);
        connection.socket->write(connection.body);
        connection.sent = connection.head.size() + connection.body.size();
        return; // finished once the socket has handed everything to the kernel
    }
    connection.sending.start();
    // If this already completes the response, the pacer still starts, and pump stops it when it
    // finds nothing left to send.
    pumpOne(connection);
    if (!m_pacer.isActive())
        m_pacer.start();
}

void BenchHttpServer::pump()
{
    bool sending = false;
    // Copies, as finishing a response may start the next one or close the connection.
    const QList<std::shared_ptr<Connection>> connections = m_connections.values();
    for (const std::shared_ptr<Connection> &connection : connections) {
        // A busy connection whose clock is not valid is still in its delay and must not be sent
        // yet.
        if (connection->busy && connection->sending.isValid()) {
            pumpOne(*connection);
            sending = sending || connection->busy;
        }
    }
    if (!sending)
        m_pacer.stop();
}

// Sends what the rate allows by now, less what has gone out. The allowance comes from the time
// since the response began, not from a count of ticks, so a late tick catches up: at 1,000,000
// bytes per second, 10 ms in, it is 1,000,000 * (10,000 + 2,000) / 1,000,000 = 12,000 bytes.
void BenchHttpServer::pumpOne(Connection &connection)
{
    const qint64 total = connection.head.size() + connection.body.size();
    // A first piece goes at once, as a real sender's first segments would.
    const qint64 allowed =
        m_bytesPerSecond * (connection.sending.nsecsElapsed() / 1000 + pacingIntervalMs * 1000) / 1'000'000;
    if (connection.socket->bytesToWrite() < socketBacklog) {
        const qint64 amount = std::min(allowed - connection.sent, total - connection.sent);
        qint64 written = 0;
        // Head and body count as one stream, and a piece stops at their border: with a 200-byte
        // head, 150 sent and 100 to go, 50 bytes come from the head and 50 from the start of the
        // body.
        while (written < amount) {
            const qint64 at = connection.sent + written;
            const QByteArray &source = at < connection.head.size() ? connection.head : connection.body;
            const qint64 offset = at < connection.head.size() ? at : at - connection.head.size();
            const qint64 piece = std::min(amount - written, qint64(source.size()) - offset);
            connection.socket->write(source.constData() + offset, piece);
            written += piece;
        }
        connection.sent += written;
    }
    if (connection.sent == total) {
        // Must precede finishResponse, which may start the next response and its clock;
        // invalidating afterwards would stall that one.
        connection.sending.invalidate();
        finishResponse(connection);
    }
}

void BenchHttpServer::finishResponse(Connection &connection)
{
    // Cleared first, since onReadyRead returns early while the connection is busy.
    connection.busy = false;
    connection.head.clear();
    connection.body.clear();
    if (connection.closeAfter) {
        // Qt closes the socket only after its pending bytes are written.
        connection.socket->disconnectFromHost();
        return;
    }
    if (connection.input.contains("\r\n\r\n"))
        onReadyRead(connection);
}

// The pointer leads into m_files and holds only until the next insertion. A cached file is reused
// while both its time and size on disk are unchanged.
const BenchHttpServer::File *BenchHttpServer::file(const QByteArray &path)
{
    const QString name = m_root + QString::fromUtf8(path);
    const QFileInfo info(name);
    if (!info.isFile())
        return nullptr;
    auto it = m_files.find(name);
    if (it != m_files.end() && it->modified == info.lastModified() && it->size == info.size())
        return &*it;
    QFile source(name);
    if (!source.open(QIODevice::ReadOnly))
        return nullptr;
    File loaded{source.readAll(), info.lastModified(), info.size()};
    // Counts the bytes actually read, so Content-Length fits the body even if the file changed
    // after it was examined.
    loaded.size = loaded.body.size();
    return &*m_files.insert(name, std::move(loaded));
}

} // namespace vantra::bench
