#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace vantra::test {

// The machine-wide settings of the program (of the test's organisation on Windows), as an
// administrator provisions them.
QSettings machineSettings();

// Keeps the preference store and the file cache of a test away from a real home. On Linux it
// points HOME and the XDG folders (the machine-wide XDG_CONFIG_DIRS too) at a fresh temporary
// directory; on Windows, where neither the
// registry nor %LOCALAPPDATA% follow the environment, it gives this process an organisation name
// of its own and removes that organisation's key and folders again at the end. Construct it
// before anything reads a standard path (a member of the test object does), and keep it for the
// whole test. A default QSettings then is the program's own store.
class TemporaryHome final
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    // A fresh directory for files of the test's own.
    QString path() const { return m_dir.path(); }
    // Where the preference store keeps its entries: the file on Linux, the registry key on Windows.
    QString settingsFile() const;
    // Removes every stored setting, and on Linux whatever stands in the file's place.
    void clearSettings() const;
    // Where the machine-wide settings are: the file on Linux, the key under HKLM on Windows.
    QString machineSettingsFile() const;
    void clearMachineSettings() const;
    QString cacheDir() const; // the per-user cache location of the program

private:
    QTemporaryDir m_dir;
};

} // namespace vantra::test
