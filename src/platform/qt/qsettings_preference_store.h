#pragma once

#include "platform/api/preference_store.h"

#include <QHash>
#include <QSet>
#include <QSettings>

#include <memory>

namespace vantra {

// The preference store over QSettings in the platform's native format: the
// registry on Windows, ~/.config/Vantra/vantra-cfd.conf on Linux. All entries
// are read into memory once; each write goes straight through to storage and
// throws PreferenceStoreError when storage refuses it. Stored entries that
// cannot be read are not fatal: load() says so in one console line, keeps what
// could be read, and the next write replaces the damaged storage whole.
//
// Beside the user's own entries it reads the machine-wide ones that provision all users
// of a PC (HKLM\Software\Vantra\vantra-cfd on Windows, /etc/xdg/Vantra/vantra-cfd.conf
// or the first of XDG_CONFIG_DIRS on Linux). A machine-wide entry applies to everybody,
// except for the keys a user edits (the connection settings): there it is the default,
// and the user's own stored value wins. Writes go to the user's entries only. A
// machine-wide file that cannot be read is left out whole, with one console line.
class QSettingsPreferenceStore final : public PreferenceStore
{
public:
    static std::unique_ptr<QSettingsPreferenceStore> load(QSet<QString> userEditedKeys = {});

    std::optional<QString> getString(const QString &key) const override;
    QCoro::Task<> setString(const QString &key, const QString &value) override;

private:
    QSettingsPreferenceStore();

    void loadMachineWide();
    void writeThrough(const QString &key, const QString &value);
    void replaceDamagedStorage(const QString &key);

    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QString> m_values;
    QHash<QString, QString> m_machineWide;
    QSet<QString> m_userEditedKeys;
    // The storage could not be read when loaded; QSettings keeps reporting that error.
    bool m_damaged = false;
};

} // namespace vantra
