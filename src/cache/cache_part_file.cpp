#include "cache_part_file.h"

#include <QDir>
#include <QFileInfo>

namespace vantra {

CachePartFile::CachePartFile(QString target)
    : m_target(std::move(target))
    , m_file(m_target + QStringLiteral(".XXXXXX.part"))
{}

bool CachePartFile::open()
{
    const QString directory = QFileInfo(m_target).absolutePath();
    if (!QDir().mkpath(directory)) {
        m_problem = QStringLiteral("the cache directory %1 cannot be created").arg(directory);
        return false;
    }
    // Unbuffered, so that a full disk is seen, with its reason, at the write that meets it.
    if (!static_cast<QIODevice &>(m_file).open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        m_problem = QStringLiteral("creating a file in %1 failed: %2").arg(directory, m_file.errorString());
        return false;
    }
    return true;
}

bool CachePartFile::write(QByteArrayView data)
{
    // A short write (the disk filling up) sets no error; writing the rest meets the system's reason.
    for (qint64 written = 0; written < data.size();) {
        const qint64 count = m_file.write(data.constData() + written, data.size() - written);
        if (count <= 0) {
            m_problem = QStringLiteral("writing %1 failed: %2").arg(m_target, m_file.errorString());
            return false;
        }
        written += count;
    }
    return true;
}

QString CachePartFile::close()
{
    m_file.close();
    return m_file.fileName();
}

bool CachePartFile::finish()
{
    if (!m_file.isOpen() || m_file.flush())
        return true;
    m_problem = QStringLiteral("writing %1 failed: %2").arg(m_target, m_file.errorString());
    return false;
}

} // namespace vantra
