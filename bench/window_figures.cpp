/*
 * Turns what child processes measure into table rows and notes: memory for pictures held and
 * reloaded, and the time a switch takes. A WarmHome comes first, because its constructor has a
 * child warm the picture cache. Both figure functions then hand its arguments to a child of their
 * own, so that all of them work on the same home. The children answer with a JSON object, whose
 * values are compared here with fixed limits.
 */
#include "window_figures.h"

#include "figure_text.h"
#include "options.h"
#include "processes.h"

#include <QJsonObject>
#include <QSize>

namespace vantra::bench {
namespace {

// 16.67 ms, the limit for a switch in L1.
constexpr double frameMs = 1000.0 / 60.0;
constexpr qint64 bytesPerPixel = 4;

} // namespace

// m_arguments reads m_home.path(), so m_home must be declared before it in the class to be
// initialised first.
WarmHome::WarmHome(const QString &root, quint16 port)
    : m_arguments{QStringLiteral("--root"), root,         QStringLiteral("--port"), QString::number(port),
                  QStringLiteral("--home"), m_home.path()}
{
    say(QStringLiteral("warming a picture cache"));
    child(QStringLiteral("warm"), m_arguments, QStringLiteral("offscreen"));
}

void memoryFigures(const WarmHome &home, QList<Row> &rows, QStringList &notes)
{
    say(QStringLiteral("M1, M2"));
    const QJsonObject result = child(QStringLiteral("memory"), home.arguments(), QStringLiteral("xcb"));
    const double idle = result.value(QStringLiteral("idle")).toDouble();
    const double holding = result.value(QStringLiteral("holding")).toDouble();
    const double peak = result.value(QStringLiteral("peak")).toDouble();
    const int count = result.value(QStringLiteral("count")).toInt();
    const QSize window(result.value(QStringLiteral("width")).toInt(),
                       result.value(QStringLiteral("height")).toInt());
    // The bytes of one picture at the window's size, not at its own 4K: 1920×1080×4 is 7.9 MiB, so
    // M1 then allows 9.1 MiB for each.
    const double picture = double(window.width()) * window.height() * bytesPerPixel;
    // Idle memory is taken off first, so that only what the pictures add is shared out among them.
    const double perPicture = (holding - idle) / count;
    rows.append({QStringLiteral("M1"),
                 QStringLiteral("resident memory per picture held, 20 × 4K in %1×%2")
                     .arg(window.width())
                     .arg(window.height()),
                 mib(perPicture), mib(picture) + QStringLiteral(" (w×h×4)"), times(perPicture / picture),
                 QStringLiteral("≤ 1.15×"), perPicture / picture <= 1.15});
    // Room for the old and the new set at once on top of the idle program: 20 pictures of 7.9 MiB
    // and 60 MiB idle give 376 MiB, and the peak may be 1.2 times that.
    const double allowed = 2 * count * picture + idle;
    rows.append({QStringLiteral("M2"),
                 QStringLiteral("peak resident memory across a reload of 20 new pictures"), mib(peak),
                 mib(allowed) + QStringLiteral(" (2×20×w×h×4 + idle)"), times(peak / allowed),
                 QStringLiteral("≤ 1.2×"), peak / allowed <= 1.2});
    notes.append(
        QStringLiteral("M1/M2: idle %1, holding 20 %2, peak during reload %3, after reload %4 "
                       "(the reload set: 6 JPEG 4K, 4 JPEG 24 MP, 5 PNG 4K, 5 WebP 4K)")
            .arg(mib(idle), mib(holding), mib(peak), mib(result.value(QStringLiteral("after")).toDouble())));
}

void switchFigure(const WarmHome &home, const QString &ticks, QList<Row> &rows, QStringList &notes)
{
    say(QStringLiteral("L1: %1 switches").arg(ticks));
    const QJsonObject result =
        child(QStringLiteral("switch"), home.arguments() + QStringList{QStringLiteral("--ticks"), ticks},
              QStringLiteral("xcb"));
    // Only p99 decides the row, and strictly: 16.6 ms meets the target, 16.7 ms does not. The
    // other values go into the note.
    const double p99 = result.value(QStringLiteral("p99")).toDouble();
    rows.append({QStringLiteral("L1"),
                 QStringLiteral("rotation tick → new picture in the frame buffer, 50 held, p99"), ms(p99),
                 ms(frameMs) + QStringLiteral(" (one 60 Hz frame)"), times(p99 / frameMs),
                 QStringLiteral("< 1 frame"), p99 < frameMs});
    // The number of switches here is the one the child reports, not the one asked for.
    notes.append(QStringLiteral("L1: %1 switches, p50 %2, p99 %3, max %4; pixel re-reads %5, wrong pixels %6")
                     .arg(result.value(QStringLiteral("ticks")).toInt())
                     .arg(ms(result.value(QStringLiteral("p50")).toDouble()), ms(p99),
                          ms(result.value(QStringLiteral("max")).toDouble()))
                     .arg(result.value(QStringLiteral("rereads")).toInt())
                     .arg(result.value(QStringLiteral("wrong")).toInt()));
}

} // namespace vantra::bench
