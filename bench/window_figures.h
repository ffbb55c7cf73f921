#pragma once

#include "video_figures.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vantra::bench {

// A home of its own whose picture cache holds the campaign served now, for the figures that run
// the slideshow in a full-screen 1920×1080 window on the X display.
class WarmHome final
{
public:
    WarmHome(const QString &root, quint16 port);
    WarmHome(const WarmHome &) = delete;
    WarmHome &operator=(const WarmHome &) = delete;

    // A child's arguments: the server's root and port, and this home.
    const QStringList &arguments() const { return m_arguments; }

private:
    QTemporaryDir m_home;
    QStringList m_arguments;
};

// M1 and M2: resident memory per picture held, and its peak across a reload.
void memoryFigures(const WarmHome &home, QList<Row> &rows, QStringList &notes);
// L1: rotation tick → new picture in the frame buffer, p99 over `ticks` switches.
void switchFigure(const WarmHome &home, const QString &ticks, QList<Row> &rows, QStringList &notes);

} // namespace vantra::bench
