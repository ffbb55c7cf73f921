#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vantra {

// The per-user key-value store for texts. Reads are served from an in-memory
// view loaded once per run; a write updates that view at once and completes
// when the value is on persistent storage, or throws PreferenceStoreError.
class PreferenceStore
{
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual QCoro::Task<> setString(const QString &key, const QString &value) = 0;
};

} // namespace vantra
