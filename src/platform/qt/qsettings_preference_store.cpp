#include "qsettings_preference_store.h"

#include "core/console.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace vantra {
namespace {

// The nearest folder on the way to the file that is a file instead, if any.
QString fileInPlaceOfFolder(const QString &path)
{
    for (QFileInfo folder(QFileInfo(path).absolutePath()); !folder.isRoot();
         folder = QFileInfo(folder.absolutePath())) {
        if (folder.isDir())
            return {};
        if (folder.exists())
            return folder.absoluteFilePath();
    }
    return {};
}

QString problemWith(const QSettings &settings)
{
    if (settings.status() == QSettings::FormatError)
        return QStringLiteral("the file is malformed");
    if (QFileInfo(settings.fileName()).isDir())
        return QStringLiteral("it is a directory");
    if (const QString file = fileInPlaceOfFolder(settings.fileName()); !file.isEmpty())
        return QStringLiteral("%1 is a file, not a folder").arg(file);
    return QStringLiteral("access denied");
}

bool isPlainText(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.isPrint() && c != QChar::ReplacementCharacter; });
}

// A hand-edited INI value with commas comes back as a list; keep it as the text it was.
QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u", ") : value.toString();
}

// Only the user's own entries: by default QSettings would mix the machine-wide ones in, and
// their errors.
std::unique_ptr<QSettings> userSettings()
{
    auto settings = std::make_unique<QSettings>();
    settings->setFallbacksEnabled(false);
    return settings;
}

} // namespace

QSettingsPreferenceStore::QSettingsPreferenceStore() : m_settings(userSettings()) {}

std::unique_ptr<QSettingsPreferenceStore> QSettingsPreferenceStore::load(QSet<QString> userEditedKeys)
{
    std::unique_ptr<QSettingsPreferenceStore> store(new QSettingsPreferenceStore);
    store->m_userEditedKeys = std::move(userEditedKeys);
    store->loadMachineWide();
    QSettings &settings = *store->m_settings;
    // QSettings parses the file only when asked for its keys; only then does it know whether it is malformed.
    const QStringList keys = settings.allKeys();
    if (settings.status() != QSettings::NoError) {
        store->m_damaged = true;
        console::error(QStringLiteral("Cannot read the preferences in %1 (%2): the built-in settings are "
                                      "used for what cannot be read, and saving the settings writes the file "
                                      "anew")
                           .arg(settings.fileName(), problemWith(settings)));
    }
    for (const QString &key : keys) {
        // The junk a scrambled file parses into is not kept, so that it is not written back either.
        if (store->m_damaged && !isPlainText(key))
            continue;
        store->m_values.insert(key, textOf(settings.value(key)));
    }
    return store;
}

void QSettingsPreferenceStore::loadMachineWide()
{
    QSettings machine(QSettings::SystemScope, QCoreApplication::organizationName(),
                      QCoreApplication::applicationName());
    machine.setFallbacksEnabled(false);
    const QStringList keys = machine.allKeys();
    // Half of a provisioning is worse than none: what is left of a damaged file is not used.
    if (machine.status() != QSettings::NoError) {
        console::error(
            QStringLiteral("Cannot read the machine-wide settings in %1 (%2): they are ignored, and "
                           "each user's own and the built-in settings apply")
                .arg(machine.fileName(), problemWith(machine)));
        return;
    }
    for (const QString &key : keys)
        m_machineWide.insert(key, textOf(machine.value(key)));
}

std::optional<QString> QSettingsPreferenceStore::getString(const QString &key) const
{
    const auto own = m_values.constFind(key);
    const auto machine = m_machineWide.constFind(key);
    const bool userFirst = m_userEditedKeys.contains(key);
    if (own != m_values.constEnd() && (userFirst || machine == m_machineWide.constEnd()))
        return *own;
    if (machine != m_machineWide.constEnd())
        return *machine;
    return std::nullopt;
}

QCoro::Task<> QSettingsPreferenceStore::setString(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    if (m_damaged)
        replaceDamagedStorage(key);
    else
        writeThrough(key, value);
    co_return;
}

void QSettingsPreferenceStore::writeThrough(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
    if (m_settings->status() == QSettings::FormatError) {
        // Damaged since it was loaded; QSettings has written back what it could parse of it.
        replaceDamagedStorage(key);
        return;
    }
    if (m_settings->status() != QSettings::NoError) {
        throw PreferenceStoreError(QStringLiteral("Cannot store the preference \"%1\" in %2 (%3)")
                                       .arg(key, m_settings->fileName(), problemWith(*m_settings)));
    }
}

// Writes every known entry in place of what could not be read, then reads it back to make sure
// it is whole: only then does the store count as sound again.
void QSettingsPreferenceStore::replaceDamagedStorage(const QString &key)
{
    {
        const std::unique_ptr<QSettings> storage = userSettings();
        storage->clear();
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            storage->setValue(it.key(), it.value());
        storage->sync();
    }
    auto reread = userSettings();
    if (reread->status() != QSettings::NoError) {
        throw PreferenceStoreError(QStringLiteral("Cannot store the preference \"%1\" in %2 (%3)")
                                       .arg(key, reread->fileName(), problemWith(*reread)));
    }
    m_settings = std::move(reread);
    m_damaged = false;
}

} // namespace vantra
