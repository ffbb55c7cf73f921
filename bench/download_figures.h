#pragma once

#include "video_figures.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vantra::bench {

class Server;

// D1 and D2: refresh → swap with an empty cache from the fast and the slow server, against curl
// fetching the same files to disk.
void plainDownloadFigures(const QString &root, Server &fast, Server &slow, int reps, QList<Row> &rows,
                          QStringList &notes);
// D3: the same over HTTPS with HTTP/2 from nginx, against curl multiplexing the same transfers.
void httpsDownloadFigure(const QString &root, int reps, QList<Row> &rows, QStringList &notes);

} // namespace vantra::bench
