/*
 * Reads and writes whole files for the tests, reporting failure through the return value alone.
 */
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantra::test {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The result can be ignored: without the folder, the open below fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace vantra::test
