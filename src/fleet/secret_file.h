#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vantra {

// Checks that a file holding a secret (a password, a private key) is readable by its owner
// alone, as ssh does for keys. Gives the reason in plain words when it is not, or when it cannot
// be read, and none when it may be used. The reason names the file, never its contents.
std::optional<QString> secretFileProblem(const QString &path);

// The first line of a secret file, without its line end; none if it cannot be used (see above).
std::optional<QByteArray> readSecretLine(const QString &path, QString *problem);

} // namespace vantra
