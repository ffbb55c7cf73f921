#pragma once

#include "video_figures.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vantra::bench {

// C1 (and C1b–C1d): one picture of each kind to the cover size of a 1920×1080 window, the JPEGs
// against tjbench at the DCT scale.
void decodeOneFigures(const QString &root, QList<Row> &rows);
// C2: the held pictures at once through the views' pool, against the same decodes on one thread.
void decodeManyFigure(const QString &root, const QStringList &held, QList<Row> &rows);

} // namespace vantra::bench
