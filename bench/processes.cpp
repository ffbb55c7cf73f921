/*
 * Reruns this executable as a measuring child and takes its answer from standard output, while the
 * child's stderr passes straight through to the terminal.
 */
#include "processes.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace vantra::bench {

QProcessEnvironment environment(const QString &platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return env;
}

QJsonObject child(const QString &mode, const QStringList &arguments, const QString &platform)
{
    QProcess process;
    process.setProcessEnvironment(environment(platform));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), QStringList{mode} + arguments);
    if (!process.waitForFinished(childTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        die(QStringLiteral("the %1 measurement failed").arg(mode));
    // The first line with the prefix wins and other output is skipped; mid(7) drops the seven
    // characters of "result ".
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("result "))
            return QJsonDocument::fromJson(line.mid(7)).object();
    }
    die(QStringLiteral("the %1 measurement gave no result").arg(mode));
}

// Blocks for up to 5 s after the polite request and another 5 s after the kill.
void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace vantra::bench
