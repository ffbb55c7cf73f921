/*
 * Answers HTTP requests with the response that the route for their path builds, at a pace the test
 * sets. onReadyRead() gathers a connection's bytes until the header block is complete, records the
 * request and picks the response. That goes through answer(), which may delay it, to respond(),
 * which writes it. Two stores can stop it on the way: whole answers wait for letGoHeld(), the rest
 * of a body for release(). A connection's progress is kept in the socket's "buffer" and "answered"
 * properties, which closeIdleConnections() reads too.
 */
#include "test_http_server.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace vantra::test {

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("test server cannot listen: %s", qPrintable(m_server.errorString()));
}

QString TestHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void TestHttpServer::route(const QByteArray &path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void TestHttpServer::route(const QByteArray &path, const TestResponse &response)
{
    route(path, [response](const TestRequest &) { return response; });
}

int TestHttpServer::requestCount(const QByteArray &path) const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const TestRequest &r) { return r.path == path; }));
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    if (socket->property("answered").toBool())
        return;
    // The header block can come in several pieces, so the end mark is sought in all bytes so far;
    // one split between two reads would otherwise be missed.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    // Means that the request has been read, not that its response is out: held and silent requests
    // carry it too. Bytes that come later are ignored.
    socket->setProperty("answered", true);

    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // "GET /a?b=1 HTTP/1.1" gives the path /a?b=1: the query stays in it, so a route must name it
    // as well. value() gives empty strings for absent parts.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    TestRequest request{requestLine.value(0), requestLine.value(1), {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    m_requests.append(request);
    emit requestReceived(request.path);

    const auto route = m_routes.constFind(request.path);
    TestResponse response =
        route != m_routes.constEnd() ? (*route)(request) : TestResponse{404, {}, "not found"};
    const auto etag = std::find_if(response.headers.cbegin(), response.headers.cend(),
                                   [](const auto &header) { return header.first.toLower() == "etag"; });
    // The two values are compared whole, so an If-None-Match that lists several tags does not
    // match. The 304 keeps the response's headers and does not count in downloads().
    if (response.status == 200 && etag != response.headers.cend() &&
        request.headers.value("if-none-match") == etag->second) {
        response.status = 304;
        response.body.clear();
    }
    if (response.neverAnswer)
        return;
    if (response.held) {
        m_heldAnswers.append({socket, request.path, response});
        return;
    }
    answer(socket, request.path, response);
}

void TestHttpServer::letGoHeld()
{
    // The list is emptied first, so an answer held from here on waits for the next call. The
    // pointer of a client whose socket is deleted is null, and it is passed over.
    const QList<HeldAnswer> held = std::exchange(m_heldAnswers, {});
    for (const HeldAnswer &waiting : held) {
        if (waiting.socket)
            answer(waiting.socket, waiting.path, waiting.response);
    }
}

void TestHttpServer::closeIdleConnections()
{
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>()) {
        if (!socket->property("answered").toBool() && socket->property("buffer").toByteArray().isEmpty() &&
            socket->bytesAvailable() == 0)
            socket->disconnectFromHost();
    }
}

void TestHttpServer::answer(QTcpSocket *socket, const QByteArray &path, const TestResponse &response)
{
    if (response.delayMs > 0) {
        // With the socket as context, the call is dropped once the socket is deleted, and the path
        // then does not reach answered().
        QTimer::singleShot(response.delayMs, socket,
                           [this, socket, path, response] { respond(socket, path, response); });
        return;
    }
    respond(socket, path, response);
}

void TestHttpServer::respond(QTcpSocket *socket, const QByteArray &path, const TestResponse &response)
{
    m_answered.append(path);
    if (response.status == 200)
        m_downloaded.append(path);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        hasLength = hasLength || name.toLower() == "content-length";
    }
    // The length is that of the whole body, before any cut: 10 bytes with cutAfter 4 announce 10
    // and send 4, so the client can tell that the body is incomplete.
    if (!hasLength && !response.noContentLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    QByteArray body = response.cutAfter >= 0 ? response.body.left(response.cutAfter) : response.body;
    // The cut comes first: of 10 bytes, cutAfter 8 and holdAfter 3 send 3 now and keep 5 for
    // release().
    if (response.holdAfter >= 0) {
        m_heldBodies.insert(path, {socket, body.mid(response.holdAfter)});
        socket->write(body.left(response.holdAfter));
        socket->flush();
        return;
    }
    if (response.chunkSize > 0) {
        sendSlowly(socket, body, response.chunkSize, response.chunkIntervalMs);
        return;
    }
    socket->write(body);
    socket->flush();
    socket->disconnectFromHost();
}

void TestHttpServer::release(const QByteArray &path)
{
    for (const HeldReply &held : m_heldBodies.values(path)) {
        if (!held.socket)
            continue;
        held.socket->write(held.rest);
        held.socket->flush();
        held.socket->disconnectFromHost();
    }
    m_heldBodies.remove(path);
}

int TestHttpServer::heldCount(const QByteArray &path) const
{
    const QList<HeldReply> held = m_heldBodies.values(path);
    return int(std::count_if(held.cbegin(), held.cend(), [](const HeldReply &reply) {
        return reply.socket && reply.socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void TestHttpServer::sendSlowly(QTcpSocket *socket, QByteArray body, qint64 chunkSize, int intervalMs)
{
    // A child of the socket: it stops when the peer goes and the socket is deleted.
    auto *timer = new QTimer(socket);
    timer->setInterval(intervalMs);
    // Mutable, because the connection's own copy carries the offset from tick to tick. 10 bytes in
    // pieces of 4 go as 4, 4 and 2, the first after one interval; an empty body just closes at the
    // first tick.
    const auto sendNext = [socket, timer, body = std::move(body), chunkSize, sent = qint64(0)]() mutable {
        const QByteArray chunk = body.mid(sent, chunkSize);
        sent += chunk.size();
        socket->write(chunk);
        socket->flush();
        if (sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    };
    connect(timer, &QTimer::timeout, socket, sendNext);
    timer->start();
}

} // namespace vantra::test
