/*
 * Takes write access to a directory away in the constructor and gives it back in the destructor.
 * Which way was used is kept in m_mounted and m_chmodded, so that only that one is undone. Success
 * is judged by trying to create a file, not by what the commands report.
 */
#include "read_only_directory.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#if !defined(Q_OS_WIN)
#include <unistd.h>
#endif

namespace vantra::test {

#if defined(Q_OS_WIN)

// Windows would take an access control list that denies writing; Wine, which runs the Windows
// tests, does not enforce one, so the tests that need a read-only directory skip there.
ReadOnlyDirectory::ReadOnlyDirectory(QString path)
    : m_path(std::move(path))
    , m_error(QStringLiteral("%1 could not be made read-only: not done on Windows").arg(m_path))
{}

ReadOnlyDirectory::~ReadOnlyDirectory() = default;

#else

namespace {

// Appends the program's output and errors to `output`, so several runs can add up to one message;
// false also when it does not start or takes over ten seconds.
bool run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(10'000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    *output += QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool canCreateFileIn(const QString &path)
{
    // The probe file is removed again when the object goes out of scope.
    QTemporaryFile probe(path + QStringLiteral("/probe.XXXXXX"));
    return probe.open();
}

} // namespace

ReadOnlyDirectory::ReadOnlyDirectory(QString path) : m_path(std::move(path))
{
    QString output;
    if (geteuid() == 0) {
        // Two steps, since the remount needs a mount at this path to act on. If only the remount
        // fails, m_mounted stays true and the destructor still unmounts.
        m_mounted = run(QStringLiteral("mount"), {QStringLiteral("--bind"), m_path, m_path}, &output);
        if (m_mounted)
            run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), m_path},
                &output);
    } else {
        // Execute permission stays, as without it the files inside could not be reached.
        m_chmodded = QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
    }
    if (canCreateFileIn(m_path))
        m_error = QStringLiteral("%1 could not be made read-only (as root by a read-only bind mount, "
                                 "otherwise by its permissions): %2")
                      .arg(m_path, output.trimmed());
}

ReadOnlyDirectory::~ReadOnlyDirectory()
{
    QString output;
    if (m_mounted)
        run(QStringLiteral("umount"), {m_path}, &output);
    // Write permission has to return before the directory's contents can be deleted.
    if (m_chmodded)
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

#endif

} // namespace vantra::test
