/*
 * Mounts, resizes and unmounts a tmpfs by running the system's mount and umount commands. Whether
 * the constructor's mount worked decides if resize() and the destructor do anything.
 */
#include "small_disk.h"

#include <QProcess>
#include <QStorageInfo>

namespace vantra::test {
namespace {

bool mount(const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("mount"), arguments);
    // The wait also fails when the command cannot be started, and the output is then empty. The
    // exit code means something only after a normal exit.
    const bool ok = process.waitForFinished(10'000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return ok;
}

QString sizeOption(qint64 bytes)
{
    return QStringLiteral("size=%1").arg(bytes);
}

} // namespace

SmallDisk::SmallDisk(QString path, qint64 bytes) : m_path(std::move(path))
{
#if defined(Q_OS_WIN)
    Q_UNUSED(bytes)
    m_error = QStringLiteral("a small disk is a tmpfs, made on Linux");
#else
    QString output;
    m_mounted = mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), sizeOption(bytes),
                       QStringLiteral("tmpfs"), m_path},
                      &output);
    // Path and output go into one arg() call, so a %1 or %2 inside the path is not taken for a
    // placeholder.
    if (!m_mounted)
        m_error =
            QStringLiteral("a tmpfs of %1 bytes cannot be mounted on %2: %3").arg(bytes).arg(m_path, output);
#endif
}

SmallDisk::~SmallDisk()
{
    // Lazily: a file of it may still be open.
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("--lazy"), m_path});
}

qint64 SmallDisk::freeBytes() const
{
    // A new QStorageInfo each time, as an existing one keeps its old figures until refreshed.
    return QStorageInfo(m_path).bytesAvailable();
}

bool SmallDisk::resize(qint64 bytes)
{
    QString output;
    // Without the mount of its own, the remount is not tried.
    return m_mounted &&
           mount({QStringLiteral("-o"), QStringLiteral("remount,") + sizeOption(bytes), m_path}, &output);
}

} // namespace vantra::test
