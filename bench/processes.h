#pragma once

#include "options.h"

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vantra::bench {

// How long a measuring child or a baseline tool may take.
constexpr int childTimeoutMs = 900'000;

// This process's environment with Qt's platform set.
QProcessEnvironment environment(const QString &platform);

// Runs one measuring mode of this executable in a process of its own.
QJsonObject child(const QString &mode, const QStringList &arguments, const QString &platform);

// One of the benchmark's file servers, in a process of its own.
class Server final
{
public:
    Server(const QString &program, const QString &root, int delayMs, qint64 bytesPerSecond)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {QStringLiteral("--root"), root, QStringLiteral("--delay-ms"),
                                  QString::number(delayMs), QStringLiteral("--rate"),
                                  QString::number(bytesPerSecond)});
        while (m_process.waitForReadyRead(10'000)) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("port ")) {
                m_port = quint16(line.mid(5).toUInt());
                return;
            }
        }
        die(QStringLiteral("the benchmark server did not start"));
    }
    ~Server()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Asks a process to end, and ends it when it does not.
void stop(QProcess &process);

} // namespace vantra::bench
