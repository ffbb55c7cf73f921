#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vantra::bench {

struct Row;

// The machine's load average over 1, 5 and 15 minutes, as /proc/loadavg gives it.
QString loadAverage();

// A figure's value as the table shows it.
QString ms(double value);
QString mib(double bytes);
QString times(double value);
// Every run's value, for the notes under the table.
QString list(const QList<double> &values);

// The table of figures with the load around the run and the notes under it, as Markdown.
QByteArray report(const QList<Row> &rows, const QStringList &notes, const QString &loadBefore,
                  const QString &loadAfter);

} // namespace vantra::bench
