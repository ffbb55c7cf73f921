#pragma once

#include <QString>

namespace vantra {

// The topics of one display under vantra/<tenant>/<display id>/, and the chain's command topic.
struct FleetTopics
{
    QString availability;
    QString status;
    QString screenshot;
    QString command;
    QString chainCommand;

    static FleetTopics of(const QString &tenant, const QString &displayId);
};

// A tenant or display id that cannot stand in a topic level (empty, or with '/', '+', '#' or
// NUL); the reason in plain words, or none.
QString topicLevelProblem(const QString &what, const QString &level);

} // namespace vantra
