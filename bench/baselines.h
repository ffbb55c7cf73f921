#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace vantra::bench {

// What the program's figures are measured against: the same work done by curl and tjbench.

// Fetches the campaign and then its pictures to disk with curl; the time in ms. With a CA file
// (the HTTPS server's), over HTTP/2, the pictures' transfers multiplexed on one connection.
double curlMs(quint16 port, int parallel, const QStringList &paths, const QString &caFile = {});
// The libjpeg DCT scale that the cover size needs: the smallest n/8 that is not below it.
QString dctScale(QSize picture, QSize cover);
// tjbench's time for one decode of `file` at `scale`, in ms.
double tjbenchMs(const QString &file, const QString &scale);

} // namespace vantra::bench
