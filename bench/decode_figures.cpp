/*
 * Runs the decoding benchmarks in child processes and turns their results into rows with figure,
 * baseline, ratio, limit and verdict. Single JPEG decodes are set against tjbench, which is run
 * from here, while the one-thread baseline for many pictures comes from the same child as the
 * figure itself. Rows are appended to the caller's list.
 */
#include "decode_figures.h"

#include "baselines.h"
#include "figure_text.h"
#include "options.h"
#include "pictures.h"
#include "processes.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QSize>

namespace vantra::bench {
namespace {

struct Decode
{
    QString id;
    QString path;
    QSize size;
    bool jpeg;
};

} // namespace

void decodeOneFigures(const QString &root, QList<Row> &rows)
{
    // Must stay equal to the default --width and --height of runDecodeOne: the child is given no
    // size, and the tjbench scale is chosen for this one.
    const QSize cover(1920, 1080);
    for (const Decode &decode : {Decode{QStringLiteral("C1"), PictureSet::jpeg4k(), size4k, true},
                                 Decode{QStringLiteral("C1b"), PictureSet::jpeg24mp(), size24mp, true},
                                 Decode{QStringLiteral("C1c"), PictureSet::png4k(), size4k, false},
                                 Decode{QStringLiteral("C1d"), PictureSet::webp4k(), size4k, false}}) {
        say(decode.id + QStringLiteral(": ") + decode.path);
        const QJsonObject result =
            child(QStringLiteral("decode-one"), {QStringLiteral("--file"), root + decode.path},
                  QStringLiteral("offscreen"));
        const double ours = result.value(QStringLiteral("ms")).toDouble();
        const QString kind = QFileInfo(decode.path).suffix().toUpper() +
                             (decode.size == size4k ? QStringLiteral(" 4K") : QStringLiteral(" 24 MP"));
        if (decode.jpeg) {
            const QString scale = dctScale(decode.size, cover);
            const double baseline = tjbenchMs(root + decode.path, scale);
            // Lower is better: 44 ms against 40 ms is 1.10 and passes, 48 ms is 1.20 and fails.
            const double ratio = ours / baseline;
            rows.append({decode.id, QStringLiteral("one %1 → cover of 1920×1080").arg(kind), ms(ours),
                         ms(baseline) + QStringLiteral(" (tjbench -scale %1)").arg(scale), times(ratio),
                         QStringLiteral("≤ 1.15×"), ratio <= 1.15});
        } else {
            // Without a baseline there is no limit to miss, so these rows always pass.
            rows.append({decode.id, QStringLiteral("one %1 → cover of 1920×1080").arg(kind), ms(ours),
                         QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("(info)"), true});
        }
    }
}

void decodeManyFigure(const QString &root, const QStringList &held, QList<Row> &rows)
{
    say(QStringLiteral("C2"));
    QStringList files;
    // The paths are joined with commas and split again by runDecodeMany, so none may contain one.
    for (const QString &path : held)
        files.append(root + path);
    const QJsonObject result =
        child(QStringLiteral("decode-many"), {QStringLiteral("--files"), files.join(QLatin1Char(','))},
              QStringLiteral("offscreen"));
    const double ours = result.value(QStringLiteral("ms")).toDouble();
    const double baseline = result.value(QStringLiteral("baselineMs")).toDouble();
    // The other way round from the ratio above, so higher is better: 900 ms against 450 ms is 2.0
    // and passes.
    const double speedup = baseline / ours;
    rows.append(
        {QStringLiteral("C2"),
         QStringLiteral("20 × 4K JPEG → cover, %1 cores").arg(result.value(QStringLiteral("cores")).toInt()),
         ms(ours), ms(baseline) + QStringLiteral(" (1 thread)"),
         QStringLiteral("%1× faster").arg(speedup, 0, 'f', 2), QStringLiteral("≥ 1.8× faster"),
         speedup >= 1.8});
}

} // namespace vantra::bench
