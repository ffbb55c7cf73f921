#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace vantra {

// One monitor as the display enumeration reports it: an immutable value. Two
// records stand for the same monitor when their stable ids are equal.
struct DisplayInfo
{
    QString id;
    std::optional<QString> name{};
    QSizeF size{};
    // Where the monitor's usable area starts, in the coordinates a top-level window is placed in.
    std::optional<QPointF> visiblePosition{};
    std::optional<QSizeF> visibleSize{};
    std::optional<double> scaleFactor{};
    // What tells the monitor apart across changes of the monitors where `id` does not (XWayland
    // numbers its outputs anew at every change); empty where the id stays.
    QString identity{};

    const QString &stableId() const { return identity.isEmpty() ? id : identity; }
    bool isSameMonitor(const DisplayInfo &other) const { return stableId() == other.stableId(); }
};

} // namespace vantra
