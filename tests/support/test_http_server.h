#pragma once

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace vantra::test {

struct TestRequest
{
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
};

struct TestResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;          // wait before answering
    qint64 cutAfter = -1;     // close the connection after this many body bytes
    bool neverAnswer = false; // accept the request and stay silent
    // Send the body in pieces of this many bytes, one every chunkIntervalMs (a slow link); 0: all at once.
    qint64 chunkSize = 0;
    int chunkIntervalMs = 0;
    bool noContentLength = false; // the body ends when the connection closes
    // Answer only once the test lets it go (TestHttpServer::letGoHeld), then as the fields above say:
    // a slow server whose pace the test sets rather than the machine's speed.
    bool held = false;
    // Send this many bytes of the body, then hold the rest until release(path); -1: no hold. A body
    // cut part-way at a point the test chooses, where `held` holds the whole answer.
    qint64 holdAfter = -1;

    static TestResponse json(const QByteArray &body, int status = 200)
    {
        return {status, {{"Content-Type", "application/json"}}, body};
    }
    static TestResponse redirect(const QByteArray &location, int status = 302)
    {
        return {status, {{"Location", location}}, {}};
    }
};

// A small HTTP/1.1 server on 127.0.0.1 with a free port, answering every
// request with what its route says, so that tests can produce any status,
// header, delay, slow, held or cut-off body. Unknown paths get 404. Like a plain web
// server, a 200 with an ETag is answered with 304 and no body when the request's
// If-None-Match names that ETag. One request per connection.
class TestHttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestHttpServer)

public:
    using Handler = std::function<TestResponse(const TestRequest &)>;

    explicit TestHttpServer(QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    QString url(const QString &path) const { return baseUrl() + path; }

    void route(const QByteArray &path, Handler handler);
    void route(const QByteArray &path, const TestResponse &response);

    const QList<TestRequest> &requests() const { return m_requests; }
    // Paths whose answer has been sent, in the order sent.
    const QList<QByteArray> &answered() const { return m_answered; }
    int requestCount(const QByteArray &path) const;
    // The requests for the path answered with 200 and a body.
    int downloads(const QByteArray &path) const { return int(m_downloaded.count(path)); }
    void clearRequests() { m_requests.clear(); }
    // Answers every held request now.
    void letGoHeld();
    // Closes every connection that has brought no request, as a web server does once its time for an
    // idle connection is up. A client may open connections ahead that it then does not need (Qt
    // does while requests wait for one); how many depends on the machine's speed.
    void closeIdleConnections();
    // Sends the rest of every reply held for the path, and ends them.
    void release(const QByteArray &path);
    // The replies of the path that are held, their client still connected.
    int heldCount(const QByteArray &path) const;

signals:
    void requestReceived(const QByteArray &path);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &path, const TestResponse &response);
    void respond(QTcpSocket *socket, const QByteArray &path, const TestResponse &response);
    static void sendSlowly(QTcpSocket *socket, QByteArray body, qint64 chunkSize, int intervalMs);

    QTcpServer m_server;
    QHash<QByteArray, Handler> m_routes;
    QList<TestRequest> m_requests;
    QList<QByteArray> m_answered;
    QList<QByteArray> m_downloaded;
    struct HeldAnswer
    {
        QPointer<QTcpSocket> socket;
        QByteArray path;
        TestResponse response;
    };
    QList<HeldAnswer> m_heldAnswers;
    struct HeldReply
    {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
    };
    QMultiHash<QByteArray, HeldReply> m_heldBodies;
};

} // namespace vantra::test

Q_DECLARE_METATYPE(vantra::test::TestResponse)
