#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vantra::test {

// Points HOME and the XDG folders at a fresh temporary directory, so that the
// preference store and the file cache of a test never touch a real home.
// Construct it before anything reads a standard path (a member of the test
// object does), and keep it for the whole test.
class TemporaryHome final
{
public:
    TemporaryHome();

    QString path() const { return m_dir.path(); }
    QString settingsFile() const; // where the preference store keeps its entries
    QString cacheDir() const;     // the per-user cache location of the program

private:
    QTemporaryDir m_dir;
};

} // namespace vantra::test
