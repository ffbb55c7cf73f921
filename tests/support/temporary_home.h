#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vantra::test {

// Keeps the preference store and the file cache of a test away from a real home. On Linux it
// points HOME and the XDG folders at a fresh temporary directory; on Windows, where neither the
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
    QString cacheDir() const; // the per-user cache location of the program

private:
    QTemporaryDir m_dir;
};

} // namespace vantra::test
