#pragma once

#include "video_figures.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vantra::bench {

class ScreenProbe;

// `id` and `id`b: the real program's peak resident memory over its start (VmHWM) with the campaign
// served, on two cores (taskset -c 0,1) and on all, against what it holds once the campaign is
// decoded (VmRSS then). The probe must look for the campaign's first picture.
void startMemoryFigures(const QString &id, const QString &campaign, const QString &cfd,
                        const QProcessEnvironment &env, ScreenProbe &probe, int reps, QList<Row> &rows,
                        QStringList &notes);

} // namespace vantra::bench
