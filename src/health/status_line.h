#pragma once

#include <QJsonObject>
#include <QString>

namespace vantra::statusLine {

// The exit statuses of a monitoring plugin.
enum ExitStatus { ok = 0, degraded = 1, failing = 2, notRunning = 3 };

// The health as a monitoring plugin's one line: "VANTRA-CFD OK - <reason> | <perfdata>".
QString of(const QJsonObject &health);
// The exit status for the health's state; unknown counts as failing.
ExitStatus exitStatusOf(const QJsonObject &health);

// The line when no program answers.
QString notRunningLine();

} // namespace vantra::statusLine
