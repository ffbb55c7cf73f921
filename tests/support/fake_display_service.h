#pragma once

#include "core/errors.h"
#include "platform/api/display_service.h"

#include <QStringList>

namespace vantra::test {

// Answers each enumeration with the next list of `enumerations` (the last one
// repeats) and records every request ("all", "primary"); the request with index
// `failingRequest` throws as the Qt adapter does. Changes are reported through
// the base class's reportChange.
class FakeDisplayService final : public DisplayService
{
public:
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

} // namespace vantra::test
