#pragma once

#include <QByteArray>
#include <QString>

namespace vantra::test {

// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString &path);
// Writes the file whole, making its folder first; false when that fails.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace vantra::test
