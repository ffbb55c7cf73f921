#include "fleet/fleet_topics.h"

namespace vantra {

FleetTopics FleetTopics::of(const QString &tenant, const QString &displayId)
{
    const QString prefix = QStringLiteral("vantra/%1/%2/").arg(tenant, displayId);
    return FleetTopics{
        .availability = prefix + QStringLiteral("availability"),
        .status = prefix + QStringLiteral("status"),
        .screenshot = prefix + QStringLiteral("screenshot"),
        .command = prefix + QStringLiteral("command"),
        .chainCommand = QStringLiteral("vantra/%1/all/command").arg(tenant),
    };
}

QString topicLevelProblem(const QString &what, const QString &level)
{
    if (level.isEmpty())
        return QStringLiteral("the %1 is empty").arg(what);
    for (const QChar c : level) {
        if (c == u'/' || c == u'+' || c == u'#' || c == QChar(0))
            return QStringLiteral("the %1 \"%2\" holds '%3', which a topic level may not").arg(what, level, c);
    }
    if (what == QStringLiteral("display id") && level == QStringLiteral("all"))
        return QStringLiteral("the display id \"all\" is the chain's own");
    return {};
}

} // namespace vantra
