/*
 * Times other programs from outside by watching the X screen. A caller takes a monitor from the
 * RandR list, tells the probe what to expect there, and then has a program started and polled for
 * until its picture appears.
 */
#include "screen_probe.h"

#include "common.h"
#include "options.h"

#include <QRegularExpression>
#include <QThread>

namespace vantra::bench {

ScreenProbe::ScreenProbe()
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection))
        die(QStringLiteral("cannot reach the X display (is DISPLAY set?)"));
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

// The monitors as RandR lists them ("xrandr --listmonitors").
QList<QRect> monitors()
{
    QProcess xrandr;
    xrandr.start(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
    if (!xrandr.waitForFinished(10'000) || xrandr.exitCode() != 0)
        die(QStringLiteral("xrandr --listmonitors failed"));
    QList<QRect> found;
    // "1920/527x1080/296+3840+0" becomes QRect(3840, 0, 1920, 1080); the physical sizes after the
    // slashes are matched but dropped.
    const QRegularExpression geometry(QStringLiteral("(\\d+)/\\d+x(\\d+)/\\d+\\+(\\d+)\\+(\\d+)"));
    for (const QString &line : QString::fromLocal8Bit(xrandr.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = geometry.match(line);
        if (m.hasMatch())
            found.append(QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                               m.captured(2).toInt()));
    }
    return found;
}

// Starts a program and times it until the probe sees its picture; the process keeps running.
double startToPicture(QProcess &process, const QString &program, const QStringList &arguments,
                      ScreenProbe &probe)
{
    // A picture left over from an earlier run would end the timing loop at once, so it has up to
    // 10 s to vanish first.
    const qint64 clear = monotonicNs();
    while (probe.showsPicture()) {
        if (monotonicNs() - clear > 10'000'000'000)
            die(QStringLiteral("the screen still shows the picture before %1 starts").arg(program));
        QThread::msleep(10);
    }
    const qint64 start = monotonicNs();
    process.start(program, arguments);
    while (!probe.showsPicture()) {
        // waitForFinished(0) does not block; it only notices a program that has already exited.
        if (monotonicNs() - start > 60'000'000'000 || process.waitForFinished(0))
            die(QStringLiteral("%1 did not show the picture").arg(program));
        QThread::usleep(300);
    }
    return double(monotonicNs() - start) / 1e6;
}

} // namespace vantra::bench
