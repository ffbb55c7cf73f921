/*
 * Redirects the places where QSettings and QStandardPaths look, then finds and clears settings
 * through those same classes, so its paths agree with what the program uses. The redirection is
 * process-wide: environment variables on Linux, the organisation name on Windows. On Linux the
 * destructor leaves the variables as they are, and only the temporary directory goes.
 */
#include "temporary_home.h"

#include "core/application_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace vantra::test {

QSettings machineSettings()
{
    return QSettings(QSettings::SystemScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName());
}

TemporaryHome::TemporaryHome()
{
    // Comes first, since on Windows the organisation name it may set is replaced just below.
    applyApplicationIdentity();
#if defined(Q_OS_WIN)
    // The process id keeps test programs that run at the same time apart.
    QCoreApplication::setOrganizationName(
        QStringLiteral("Vantra test %1").arg(QCoreApplication::applicationPid()));
#else
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (m_dir.path() + "/.cache").toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + "/.local/share").toUtf8());
    qputenv("XDG_STATE_HOME", (m_dir.path() + "/.local/state").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (m_dir.path() + "/etc/xdg").toUtf8());
#endif
}

TemporaryHome::~TemporaryHome()
{
#if defined(Q_OS_WIN)
    const QString organisation = QCoreApplication::organizationName();
    QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat).remove(organisation);
    QSettings(QStringLiteral("HKEY_LOCAL_MACHINE\\Software"), QSettings::NativeFormat).remove(organisation);
    for (const auto location : {QStandardPaths::AppLocalDataLocation, QStandardPaths::AppDataLocation}) {
        QDir folder(QStandardPaths::writableLocation(location));
        // The writable location ends in organisation and application, so one step up is the
        // organisation's folder. The name is compared before anything is deleted, so that no other
        // folder is removed.
        if (folder.cdUp() && folder.dirName() == organisation)
            folder.removeRecursively();
    }
#endif
}

QString TemporaryHome::settingsFile() const
{
    return QSettings().fileName();
}

void TemporaryHome::clearSettings() const
{
#if defined(Q_OS_WIN)
    QSettings().clear();
#else
    QFile::remove(settingsFile());
    // QFile::remove() does not delete a directory, which a test may have put in the file's place.
    QDir(settingsFile()).removeRecursively();
#endif
}

QString TemporaryHome::machineSettingsFile() const
{
    return machineSettings().fileName();
}

void TemporaryHome::clearMachineSettings() const
{
#if defined(Q_OS_WIN)
    machineSettings().clear();
#else
    QFile::remove(machineSettingsFile());
#endif
}

QString TemporaryHome::cacheDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

} // namespace vantra::test
