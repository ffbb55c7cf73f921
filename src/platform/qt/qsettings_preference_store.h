#pragma once

#include "platform/preference_store.h"

#include <QHash>
#include <QSettings>

#include <memory>

namespace vantra {

// The preference store over QSettings in the platform's native format: the
// registry on Windows, ~/.config/Vantra/vantra-cfd.conf on Linux. All entries
// are read into memory once; each write goes straight through to storage and
// throws PreferenceStoreError when storage refuses it.
class QSettingsPreferenceStore final : public PreferenceStore
{
public:
    // Throws PreferenceStoreError when the stored entries cannot be read.
    static std::unique_ptr<QSettingsPreferenceStore> load();

    std::optional<QString> getString(const QString &key) const override;
    QCoro::Task<> setString(const QString &key, const QString &value) override;

private:
    QSettingsPreferenceStore();

    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QString> m_values;
};

} // namespace vantra
