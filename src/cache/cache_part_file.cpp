#include "cache_part_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <fcntl.h>
#endif

namespace vantra {
namespace {

// Enough tries that only a directory that refuses new files runs out of them.
constexpr int nameAttempts = 16;

QString randomPartName(const QString &target)
{
    return QStringLiteral("%1.%2.part")
        .arg(target)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

} // namespace

CachePartFile::CachePartFile(QString target) : m_target(std::move(target)) {}

CachePartFile::~CachePartFile()
{
    if (m_file.fileName().isEmpty() || m_kept)
        return;
    m_file.close();
    QFile::remove(m_file.fileName());
}

bool CachePartFile::open(qint64 expectedSize)
{
    const QString directory = QFileInfo(m_target).absolutePath();
    if (!QDir().mkpath(directory)) {
        m_problem = QStringLiteral("the cache directory %1 cannot be created").arg(directory);
        return false;
    }
    // Unbuffered, so that a full disk is seen, with its reason, at the write that meets it. A new
    // name each time, and never a file that is there already (another download's).
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        m_file.setFileName(randomPartName(m_target));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return expectedSize <= 0 || reserve(expectedSize);
        if (!m_file.exists())
            break;
    }
    m_problem = QStringLiteral("creating a file in %1 failed: %2").arg(directory, m_file.errorString());
    m_file.setFileName(QString());
    return false;
}

// On a nearly full disk, downloads that run side by side would otherwise each take what is left
// as their bytes come, and a large one that cannot fit would make a small one fail with it. Taken
// whole at the start, the space is refused at once to the file that cannot fit.
bool CachePartFile::reserve(qint64 size)
{
#if defined(Q_OS_LINUX)
    int result = 0;
    do {
        result = ::fallocate(m_file.handle(), 0, 0, size);
    } while (result != 0 && errno == EINTR);
    // A file system that cannot reserve space: the writes meet a full disk as they come.
    if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS)
        return true;
    m_problem = QStringLiteral("writing %1 failed: %2").arg(m_target, qt_error_string(errno));
#else
    // Windows gives a file the disk space of its new length (where the file is not sparse).
    if (m_file.resize(size))
        return true;
    m_problem = QStringLiteral("writing %1 failed: %2").arg(m_target, m_file.errorString());
#endif
    removeNow();
    return false;
}

bool CachePartFile::write(QByteArrayView data)
{
    // A short write (the disk filling up) sets no error; writing the rest meets the system's reason.
    for (qint64 written = 0; written < data.size();) {
        const qint64 count = m_file.write(data.constData() + written, data.size() - written);
        if (count <= 0) {
            m_problem = QStringLiteral("writing %1 failed: %2").arg(m_target, m_file.errorString());
            removeNow();
            return false;
        }
        written += count;
        m_written += count;
    }
    return true;
}

// A download that failed gives its space back at once, not when it has wound down: the others
// running beside it may need it meanwhile.
void CachePartFile::removeNow()
{
    m_file.close();
    QFile::remove(m_file.fileName());
    m_file.setFileName(QString());
}

QString CachePartFile::close()
{
    m_file.close();
    return m_file.fileName();
}

bool CachePartFile::finish()
{
    if (!m_file.isOpen())
        return true;
    // The space reserved for a body that came shorter than announced is not part of the file.
    if (m_file.flush() && (m_file.size() == m_written || m_file.resize(m_written)))
        return true;
    m_problem = QStringLiteral("writing %1 failed: %2").arg(m_target, m_file.errorString());
    return false;
}

} // namespace vantra
