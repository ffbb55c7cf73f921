#include "cache_part_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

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

bool CachePartFile::open()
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
            return true;
        if (!m_file.exists())
            break;
    }
    m_problem = QStringLiteral("creating a file in %1 failed: %2").arg(directory, m_file.errorString());
    m_file.setFileName(QString());
    return false;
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
