#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

namespace vantra::bench {

// One line of the table.
struct Row
{
    QString id;
    QString what;
    QString ours;
    QString baseline;
    QString ratio;
    QString target;
    bool met = false;
};

// V1 (a 1080p H.264 video full screen on the secondary monitor: CPU and frames shown, against
// mpv), V2 (picture ↔ video switches: the empty page never shows) and M3 (resident memory with 5
// videos and 20 pictures against the 20 pictures alone), with the real program on the virtual
// display. The videos are made with ffmpeg into root/videos once.
void videoFigures(const QString &root, const QString &cfd, quint16 port, const QRect &secondary, int seconds,
                  QList<Row> &rows, QStringList &notes);

} // namespace vantra::bench
