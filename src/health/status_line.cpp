#include "status_line.h"

#include <QStringList>

namespace vantra::statusLine {
namespace {

QString word(ExitStatus status)
{
    switch (status) {
    case ok:
        return QStringLiteral("OK");
    case degraded:
        return QStringLiteral("WARNING");
    case failing:
        return QStringLiteral("CRITICAL");
    case notRunning:
        return QStringLiteral("UNKNOWN");
    }
    return {};
}

// A monitoring plugin's text must not hold "|", which starts the performance data.
QString plain(QString text)
{
    return text.replace(u'|', u'/').replace(u'\n', u' ');
}

} // namespace

ExitStatus exitStatusOf(const QJsonObject &health)
{
    const QString state = health.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("ok"))
        return ok;
    if (state == QLatin1String("degraded"))
        return degraded;
    return failing;
}

QString of(const QJsonObject &health)
{
    const QJsonObject display = health.value(QStringLiteral("display")).toObject();
    const QString name = display.value(QStringLiteral("name")).toString();
    const QString who = name.isEmpty() ? display.value(QStringLiteral("id")).toString() : name;
    const QJsonObject campaign = health.value(QStringLiteral("campaign")).toObject();
    const QJsonObject cache = health.value(QStringLiteral("cache")).toObject();
    const QJsonObject item = health.value(QStringLiteral("item")).toObject();
    QStringList perfdata{
        QStringLiteral("campaign_items=%1").arg(campaign.value(QStringLiteral("items")).toInteger()),
        QStringLiteral("item=%1").arg(item.value(QStringLiteral("index")).toInteger(-1) + 1),
        QStringLiteral("uptime=%1s").arg(health.value(QStringLiteral("uptimeSeconds")).toInteger()),
        QStringLiteral("resident_memory=%1B")
            .arg(health.value(QStringLiteral("residentMemoryBytes")).toInteger()),
    };
    if (cache.value(QStringLiteral("bytes")).isDouble())
        perfdata << QStringLiteral("cache=%1B").arg(cache.value(QStringLiteral("bytes")).toInteger());
    return QStringLiteral("VANTRA-CFD %1 - %2%3 | %4")
        .arg(word(exitStatusOf(health)), who.isEmpty() ? QString() : plain(who) + QStringLiteral(": "),
             plain(health.value(QStringLiteral("reason")).toString()), perfdata.join(u' '));
}

QString notRunningLine()
{
    return QStringLiteral("VANTRA-CFD UNKNOWN - Vantra CFD is not running");
}

} // namespace vantra::statusLine
