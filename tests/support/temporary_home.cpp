#include "temporary_home.h"

#include "core/application_identity.h"

#include <QStandardPaths>

namespace vantra::test {

TemporaryHome::TemporaryHome()
{
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (m_dir.path() + "/.cache").toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + "/.local/share").toUtf8());
    qputenv("XDG_STATE_HOME", (m_dir.path() + "/.local/state").toUtf8());
    applyApplicationIdentity();
}

QString TemporaryHome::settingsFile() const
{
    return m_dir.path() + "/.config/Vantra/vantra-cfd.conf";
}

QString TemporaryHome::cacheDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

} // namespace vantra::test
