/*
 * Turns measured values into the text of table cells and joins rows and notes into the Markdown
 * report. The measuring code formats its values with the small functions here and stores them in a
 * Row, so report() handles finished text and works out only the last column itself.
 */
#include "figure_text.h"

#include "video_figures.h"

#include <QFile>
#include <QThread>

namespace vantra::bench {

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first three fields: "0.52 0.58 0.59 1/467 12345" becomes "0.52 0.58 0.59".
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

QString ms(double value)
{
    // Small values keep one decimal: 12.34 gives "12.3 ms", 250.4 gives "250 ms".
    return QStringLiteral("%1 ms").arg(value, 0, 'f', value < 100 ? 1 : 0);
}
QString mib(double bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes / 1024 / 1024, 0, 'f', 1);
}
QString times(double value)
{
    return QStringLiteral("%1×").arg(value, 0, 'f', 2);
}

QString list(const QList<double> &values)
{
    QStringList parts;
    for (const double value : values)
        parts.append(QString::number(value, 'f', 0));
    return parts.join(QLatin1Char(' '));
}

QByteArray report(const QList<Row> &rows, const QStringList &notes, const QString &loadBefore,
                  const QString &loadAfter)
{
    QStringList text{QStringLiteral("| figure | what | ours | baseline | ratio | target | met |"),
                     QStringLiteral("|---|---|---|---|---|---|---|")};
    for (const Row &row : rows) {
        // Rows whose target is in brackets are for information only.
        QString met = row.met ? QStringLiteral("yes") : QStringLiteral("**no**");
        // "(info)" also starts with a bracket, so it has to be tested first. Another bracketed
        // target keeps its verdict in brackets, "(yes)" or "(**no**)".
        if (row.target == QLatin1String("(info)"))
            met = QStringLiteral("—");
        else if (row.target.startsWith(QLatin1Char('(')))
            met = QLatin1Char('(') + met + QLatin1Char(')');
        text.append(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |")
                        .arg(row.id, row.what, row.ours, row.baseline, row.ratio, row.target, met));
    }
    // The empty line ends the Markdown table; without it the load line would be read as one more
    // row.
    text.append(QString());
    text.append(QStringLiteral("Load average (1, 5, 15 min): %1 before, %2 after; %3 cores.")
                    .arg(loadBefore, loadAfter)
                    .arg(QThread::idealThreadCount()));
    for (const QString &note : notes)
        text.append(QStringLiteral("- ") + note);
    return text.join(QLatin1Char('\n')).toUtf8() + '\n';
}

} // namespace vantra::bench
