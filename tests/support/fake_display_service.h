#pragma once

#include "core/errors.h"
#include "platform/api/display_service.h"

#include <QCoroTask>
#include <QList>
#include <QRectF>
#include <QStringList>

#include <memory>
#include <optional>

namespace vantra::test {

// A monitor whose usable area is the whole of `geometry`.
inline DisplayInfo monitor(const QString &id, std::optional<QString> name, QRectF geometry,
                           std::optional<double> scale)
{
    return DisplayInfo{.id = id,
                       .name = std::move(name),
                       .size = geometry.size(),
                       .visiblePosition = geometry.topLeft(),
                       .visibleSize = geometry.size(),
                       .scaleFactor = scale};
}

// The same, named by its id, at scale 1.
inline DisplayInfo monitor(const QString &id, QRectF geometry)
{
    return monitor(id, id, geometry, 1.0);
}

// Answers each enumeration with the next list of `enumerations` (the last one
// repeats) and records every request; the request with index `failingRequest`
// throws as the Qt adapter does. Changes are reported through the base class's
// reportChange.
class FakeDisplayService final : public DisplayService
{
public:
    FakeDisplayService() = default;
    // Always the same monitors.
    FakeDisplayService(QList<DisplayInfo> all, DisplayInfo primaryDisplay)
        : enumerations{std::move(all)}
        , primary(std::move(primaryDisplay))
    {}

    QList<QList<DisplayInfo>> enumerations;
    DisplayInfo primary;
    QStringList requests;
    int failingRequest = -1;

    QCoro::Task<QList<DisplayInfo>> getAllDisplays() override
    {
        const int enumeration = int(requests.count("all"));
        record("all", "Unable to get all displays.");
        co_return enumerations.value(qMin(enumeration, int(enumerations.size()) - 1));
    }
    QCoro::Task<DisplayInfo> getPrimaryDisplay() override
    {
        record("primary", "Unable to get primary display.");
        co_return DisplayInfo(primary); // QCoro moves from a non-const lvalue handed to co_return
    }

private:
    void record(const QString &request, const QString &failure)
    {
        requests << request;
        if (requests.size() - 1 == failingRequest)
            throw PlatformError(failure);
    }
};

// A 1920x1080 primary monitor with a 1280x1024 one, "side", to its right.
inline std::unique_ptr<FakeDisplayService> twoMonitors(const QString &primaryId)
{
    const DisplayInfo primary = monitor(primaryId, {0, 0, 1920, 1080});
    return std::make_unique<FakeDisplayService>(
        QList<DisplayInfo>{primary, monitor("side", {1920, 0, 1280, 1024})}, primary);
}

} // namespace vantra::test
