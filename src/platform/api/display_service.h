#pragma once

#include "platform/api/display_info.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <utility>

namespace vantra {

// One change of the monitors as the platform reports it.
struct DisplayChange
{
    enum class Kind { added, removed, primaryChanged };
    Kind kind;
    // The monitor added or removed, or the new primary one, as DisplayInfo names it.
    QString id;
    QString identity{};

    const QString &stableId() const { return identity.isEmpty() ? id : identity; }
};

// Enumerates the monitors attached to the machine. A failure is thrown as a PlatformError.
// Changes of the monitors go to the one listener, on the UI thread, as they happen.
class DisplayService
{
public:
    using ChangeListener = std::function<void(const DisplayChange &)>;

    virtual ~DisplayService() = default;

    // Every monitor, in the order the platform lists them.
    virtual QCoro::Task<QList<DisplayInfo>> getAllDisplays() = 0;
    virtual QCoro::Task<DisplayInfo> getPrimaryDisplay() = 0;

    // Replaces the listener; an empty one drops the reports.
    void setChangeListener(ChangeListener listener) { m_changeListener = std::move(listener); }
    // For the adapter: hands a change to the listener.
    void reportChange(const DisplayChange &change)
    {
        if (m_changeListener)
            m_changeListener(change);
    }

private:
    ChangeListener m_changeListener;
};

} // namespace vantra
