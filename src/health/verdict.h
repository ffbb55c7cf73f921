#pragma once

#include "health/health_facts.h"

#include <QDateTime>
#include <QString>

#include <chrono>

namespace vantra {

enum class HealthState { ok, degraded, failing };
// "ok", "degraded", "failing"
QString healthStateName(HealthState state);

// The display's health in one word, and why, in plain words.
struct Verdict
{
    HealthState state = HealthState::ok;
    QString reason;

    bool operator==(const Verdict &) const = default;
};

// The rules, in order: the first failing one decides, else the first degraded one, else ok
// (docs/monitoring.md gives them as a table). `beat` is a picture's turn: the rotation counts as
// stalled when an item of a campaign of two or more stays beyond its turn and two beats more.
// The stall rule alone, for the metrics.
bool rotationStalled(const HealthFacts &facts, const QDateTime &now, std::chrono::milliseconds beat);

Verdict judge(const HealthFacts &facts, const QDateTime &now, std::chrono::milliseconds beat);

} // namespace vantra
