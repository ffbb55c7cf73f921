/*
 * Turns each text into time-stamped UTF-8 lines and appends them to one bounded file, which is
 * opened on first use and then kept open. append() formats the entry before it takes the mutex;
 * opening, rotating, writing and noting failures run under it, since they share m_file and
 * m_failureNoted.
 */
#include "log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cstdio>

namespace vantra {
namespace {

QByteArray stamped(const QString &text)
{
    // Taken once, so all lines of one text carry the same time.
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8();
    QByteArray entry;
    for (const QStringView line : QStringView(text).split(u'\n'))
        entry += stamp + line.toUtf8() + '\n';
    return entry;
}

// Cuts an entry that alone exceeds the bound, at a character boundary.
void limitTo(QByteArray &entry, qint64 maxBytes)
{
    if (entry.size() <= maxBytes)
        return;
    // One byte is kept for the newline. The loop drops trailing continuation bytes and the next
    // step their lead byte: a cut ending in E2 82 loses both.
    entry.truncate(qsizetype(maxBytes - 1));
    while (!entry.isEmpty() && (uchar(entry.back()) & 0xC0) == 0x80)
        entry.chop(1);
    if (!entry.isEmpty() && uchar(entry.back()) >= 0xC0)
        entry.chop(1);
    entry += '\n';
}

} // namespace

// The stamp takes 24 bytes, so the minimum of 64 leaves 39 for text beside the newline.
LogFile::LogFile(QString path, qint64 maxBytes)
    : m_path(std::move(path))
    , m_maxBytes(std::max<qint64>(maxBytes, 64))
{}

QString LogFile::standardPath()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    const auto location = QStandardPaths::StateLocation;
#else
    const auto location = QStandardPaths::AppLocalDataLocation;
#endif
    return QStandardPaths::writableLocation(location) + QStringLiteral("/vantra-cfd.log");
}

void LogFile::append(const QString &text)
{
    QByteArray entry = stamped(text);
    limitTo(entry, m_maxBytes);

    const QMutexLocker lock(&m_mutex);
    if (!ensureOpen())
        return;
    // With a bound of 1000, a file of 950 bytes takes an entry of 50 but rotates for 51. An empty
    // file is never rotated.
    if (m_file.size() > 0 && m_file.size() + entry.size() > m_maxBytes) {
        rotate();
        if (!ensureOpen())
            return;
    }
    // Windows has no append mode: whatever another process (a second start) wrote since must not
    // be written over.
    const bool atEnd = m_file.seek(m_file.size());
    if (!atEnd || m_file.write(entry) != entry.size() || !m_file.flush()) {
        // The reason is read before close(), which can reset it. Closing makes the next append()
        // open the file again.
        noteFailure(m_file.errorString());
        m_file.close();
        return;
    }
    // A successful write lets the next failure be noted again.
    m_failureNoted = false;
}

bool LogFile::ensureOpen()
{
    if (m_file.isOpen())
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        noteFailure(m_file.errorString());
        return false;
    }
    return true;
}

void LogFile::rotate()
{
    m_file.close();
    const QString predecessor = m_path + QStringLiteral(".1");
    // QFile::rename() does not overwrite, so the old predecessor has to go first.
    QFile::remove(predecessor);
    // When the rename fails the file is started afresh, so that it stays bounded.
    if (!QFile::rename(m_path, predecessor) && !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        noteFailure(m_file.errorString());
}

void LogFile::noteFailure(const QString &reason)
{
    if (m_failureNoted)
        return;
    m_failureNoted = true;
    const QByteArray message = QStringLiteral("Log file %1 cannot be written: %2\n")
                                   .arg(QDir::toNativeSeparators(m_path), reason)
                                   .toUtf8();
    // Written straight to stderr: console::error() would come back into append() and block on the
    // mutex already held here.
    std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
    std::fflush(stderr);
}

} // namespace vantra
