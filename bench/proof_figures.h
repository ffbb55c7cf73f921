#pragma once

#include "video_figures.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace vantra::bench {

// P1: the real program's CPU while rotating 20 pictures with proof of display at its default
// period, against the same with it off (P1b: at a period of 10 s, for the cost of a sample).
// P2: one proof sample's time on the UI thread (the grab of the monitor and the window's own
// rendering) and whole, over a 4K picture full screen on the secondary monitor (runProofSample).
void proofFigures(const QString &root, const QString &cfd, quint16 port, const QRect &secondary, int seconds,
                  QList<Row> &rows, QStringList &notes);

// The child of P2: --root DIR --x N --y N --width N --height N [--samples N].
int runProofSample(const QStringList &arguments);

} // namespace vantra::bench
