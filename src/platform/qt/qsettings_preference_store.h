#pragma once

#include "platform/api/preference_store.h"

#include <QHash>
#include <QSettings>

#include <memory>

namespace vantra {

// The preference store over QSettings in the platform's native format: the
// registry on Windows, ~/.config/Vantra/vantra-cfd.conf on Linux. All entries
// are read into memory once; each write goes straight through to storage and
// throws PreferenceStoreError when storage refuses it. Stored entries that
// cannot be read are not fatal: load() says so in one console line, keeps what
// could be read, and the next write replaces the damaged storage whole.
class QSettingsPreferenceStore final : public PreferenceStore
{
public:
    static std::unique_ptr<QSettingsPreferenceStore> load();

    std::optional<QString> getString(const QString &key) const override;
    QCoro::Task<> setString(const QString &key, const QString &value) override;

private:
    QSettingsPreferenceStore();

    void writeThrough(const QString &key, const QString &value);
    void replaceDamagedStorage(const QString &key);

    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QString> m_values;
    // The storage could not be read when loaded; QSettings keeps reporting that error.
    bool m_damaged = false;
};

} // namespace vantra
