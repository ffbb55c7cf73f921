#include "qsettings_preference_store.h"

#include "core/errors.h"

namespace vantra {

QSettingsPreferenceStore::QSettingsPreferenceStore() : m_settings(std::make_unique<QSettings>()) {}

std::unique_ptr<QSettingsPreferenceStore> QSettingsPreferenceStore::load()
{
    std::unique_ptr<QSettingsPreferenceStore> store(new QSettingsPreferenceStore);
    QSettings &settings = *store->m_settings;
    if (settings.status() != QSettings::NoError) {
        throw PreferenceStoreError(QStringLiteral("Cannot read the preferences in %1 (%2)")
                                       .arg(settings.fileName(), settings.status() == QSettings::AccessError
                                                                     ? QStringLiteral("access denied")
                                                                     : QStringLiteral("malformed file")));
    }
    for (const QString &key : settings.allKeys()) {
        const QVariant value = settings.value(key);
        // A hand-edited INI value with commas comes back as a list; keep it as the text it was.
        store->m_values.insert(key, value.typeId() == QMetaType::QStringList ? value.toStringList().join(u", ")
                                                                             : value.toString());
    }
    return store;
}

std::optional<QString> QSettingsPreferenceStore::getString(const QString &key) const
{
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> QSettingsPreferenceStore::setString(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    m_settings->setValue(key, value);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        throw PreferenceStoreError(
            QStringLiteral("Cannot store the preference \"%1\" in %2").arg(key, m_settings->fileName()));
    }
    co_return;
}

} // namespace vantra
