/*
 * Serves a directory over HTTPS with HTTP/2 by running nginx on loopback with a throwaway
 * certificate. The constructor works in a fixed order, as each step needs the one before:
 * directory, certificate, port, configuration, process, then a wait until connections are
 * accepted. nginx logs the protocol of each request, and those lines are later tallied to show
 * what clients really used.
 */
#include "tls_server.h"

#include "options.h"
#include "processes.h"

#include <QFile>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace vantra::bench {
namespace {

// Merging the channels puts the tool's error output into the failure message.
void run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        die(QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll())));
}

// Listening without a port makes the system pick a free one; the probe releases it on return so
// that nginx can bind it.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        die(QStringLiteral("no free port for nginx"));
    return probe.serverPort();
}

} // namespace

TlsServer::TlsServer(const QString &root, qint64 bytesPerSecond)
{
    if (!m_dir.isValid())
        die(QStringLiteral("cannot make a directory for nginx"));
    const QString dir = m_dir.path();
    // -nodes leaves the key without a passphrase, so nginx can start unattended. The address is
    // also given as subjectAltName because TLS clients match an IP there. caFile() must name the
    // cert.pem that the configuration reads.
    run(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
         QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
         QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"), QStringLiteral("-out"), caFile()});

    m_port = freePort();
    // A limit_rate of 0 means no cap; nginx applies the limit per request, so parallel HTTP/2
    // streams each get the full rate. The high keepalive_requests keeps nginx from closing a
    // connection in mid-run.
    const QString config = QStringLiteral(R"(worker_processes 1;
error_log %1/error.log;
pid %1/nginx.pid;
events { worker_connections 1024; }
http {
    log_format protocol '$server_protocol';
    access_log %1/access.log protocol;
    types { image/jpeg jpg; image/png png; image/webp webp; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:%2 ssl http2;
        ssl_certificate %1/cert.pem;
        ssl_certificate_key %1/key.pem;
        root %3;
        limit_rate %4;
        keepalive_requests 100000;
        location /api/ { default_type application/json; }
    }
}
)")
                               .arg(dir)
                               .arg(m_port)
                               .arg(root)
                               .arg(bytesPerSecond);
    QFile file(dir + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        die(QStringLiteral("cannot write the nginx configuration"));
    // Closing flushes the text to disk before nginx reads it.
    file.close();

    m_nginx.setProcessChannelMode(QProcess::ForwardedChannels);
    // "daemon off;" keeps nginx in the foreground, so m_nginx is the server itself and stopping it
    // works.
    m_nginx.start(QStringLiteral("nginx"), {QStringLiteral("-p"), dir + QLatin1Char('/'), QStringLiteral("-e"),
                                            dir + QStringLiteral("/error.log"), QStringLiteral("-c"),
                                            file.fileName(), QStringLiteral("-g"), QStringLiteral("daemon off;")});
    // Each round takes up to 200 ms, about 20 s in all, and an nginx that has exited ends the wait
    // early.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(100))
            return;
        if (m_nginx.state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    die(QStringLiteral("nginx did not start (see %1/error.log)").arg(dir));
}

TlsServer::~TlsServer()
{
    stop(m_nginx);
}

// Reads on from where the last call stopped. Twelve HTTP/2.0 lines and one HTTP/1.1 line give
// "HTTP/1.1 × 1, HTTP/2.0 × 12", as QMap sorts its keys.
QString TlsServer::protocolsSinceLastCall()
{
    QFile log(m_dir.filePath(QStringLiteral("access.log")));
    if (!log.open(QIODevice::ReadOnly) || !log.seek(m_logRead))
        return QStringLiteral("no access log");
    QMap<QString, int> counts;
    while (!log.atEnd()) {
        const QString line = QString::fromLatin1(log.readLine()).trimmed();
        if (!line.isEmpty())
            ++counts[line];
    }
    m_logRead = log.pos();
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts.append(QStringLiteral("%1 × %2").arg(it.key()).arg(it.value()));
    return parts.join(QStringLiteral(", "));
}

} // namespace vantra::bench
