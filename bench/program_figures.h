#pragma once

#include "screen_probe.h"
#include "video_figures.h"

#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vantra::bench {

// The figures of the program itself, full screen on the virtual display's secondary monitor, with
// its settings and a warmed picture cache in a home of their own (HOME and the XDG folders of this
// process point there from construction on). Each figure leaves the held campaign served and
// looked for, as it found it.
class ProgramFigures final
{
public:
    ProgramFigures(const QString &root, const QString &cfd, quint16 port, int reps, QList<Row> &rows,
                   QStringList &notes);
    ProgramFigures(const ProgramFigures &) = delete;
    ProgramFigures &operator=(const ProgramFigures &) = delete;

    // S1, S1b and S1m: process start → first picture on screen, against feh showing the same
    // picture; S1b while every core the bench may use is busy with other work.
    void startFigures();
    // M4 and M4m: the peak resident memory over the start (start_memory.h).
    void startMemoryFigures();
    // U1: CPU while rotating for `seconds`.
    void cpuWhileRotating(int seconds);
    // U2: CPU with the progress indicator on show for `seconds`, and the X server's beside it.
    void cpuWithProgressIndicator(int seconds);

private:
    // Serves the campaign, warms the cache with it when asked, and looks for its first picture.
    void serve(const QStringList &campaign, bool warm);
    // The program's process: this home, the xcb platform, its output dropped.
    void prepare(QProcess &process) const;
    double startToPictureMs(bool ours);
    struct Starts
    {
        QList<double> ours;
        QList<double> feh;
    };
    Starts starts();
    void startFigure(const QString &id, const QString &what, const QString &target, double limit);
    void busyStartFigure();

    const QString m_root;
    const QString m_cfd;
    const quint16 m_port;
    const int m_reps;
    QList<Row> &m_rows;
    QStringList &m_notes;
    const QStringList m_held;
    QRect m_secondary;
    QTemporaryDir m_home;
    ScreenProbe m_probe;
    QProcessEnvironment m_env;
    QStringList m_fehArguments;
};

} // namespace vantra::bench
