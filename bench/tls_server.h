#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vantra::bench {

// nginx serving the benchmark's root over HTTPS with HTTP/2 on 127.0.0.1, with a certificate
// made for the run (caFile() is the one to trust) and every response sent at no more than
// `bytesPerSecond`. Its access log records the protocol of each request.
class TlsServer final
{
public:
    TlsServer(const QString &root, qint64 bytesPerSecond);
    ~TlsServer();
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;

    quint16 port() const { return m_port; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    // The protocols of the requests logged since the last call, e.g. "HTTP/2.0 × 51".
    QString protocolsSinceLastCall();

private:
    QTemporaryDir m_dir;
    QProcess m_nginx;
    quint16 m_port = 0;
    qint64 m_logRead = 0;
};

} // namespace vantra::bench
