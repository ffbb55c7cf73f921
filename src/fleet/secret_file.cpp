#include "fleet/secret_file.h"

#include <QFile>
#include <QFileInfo>

namespace vantra {

std::optional<QString> secretFileProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("%1 is not a file").arg(path);
    // Windows keeps access in ACLs, which Qt's permission bits do not show; there the file's
    // folder (the user's own) is what guards it.
#ifndef Q_OS_WIN
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther;
    if (info.permissions() & others)
        return QStringLiteral("%1 may be read or written by other users (chmod 600 it)").arg(path);
#endif
    return std::nullopt;
}

std::optional<QByteArray> readSecretLine(const QString &path, QString *problem)
{
    if (auto refused = secretFileProblem(path)) {
        *problem = *refused;
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace vantra
