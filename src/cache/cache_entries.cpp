/*
 * Keeps cached downloads as pairs of files, the data under the hash of its URL and a JSON sidecar
 * beside it, together with an in-memory index of sizes and last uses. open() builds the index from
 * disk; after that record() and remove() keep it and the running total in step with the files. A
 * download enters through store(), a hit goes through lookUp() and use(), and a confirmed file
 * through renew(). Whatever is removed or replaced loses its sidecar first, because data without a
 * record does not count as cached.
 */
#include "cache_entries.h"

#include "core/console.h"
#include "core/errors.h"
#include "http/url_safety.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace vantra {
namespace {

constexpr qint64 hourMs = 60 * 60 * 1000;
constexpr qint64 unusedLifetimeMs = 30 * 24 * hourMs;
// Pictures on show were asked for within this time; evicting them would pull files from under the view.
constexpr qint64 inUseMs = hourMs;
// A hit rewrites the sidecar only this often; the exact last use is kept in memory.
constexpr qint64 usageWriteIntervalMs = 60 * 1000;
// 64 KiB; a larger sidecar is rejected before its content is read into memory.
constexpr qint64 maximumRecordSize = 64 * 1024;
const QString recordSuffix = QStringLiteral(".meta");
const QString partSuffix = QStringLiteral(".part");

// Matches what hashOf() produces, 64 lowercase hex digits. open() deletes data files only under
// such names, so other files in the directory stay, apart from those ending in .part.
bool isHash(const QString &name)
{
    return name.size() == 64 && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

} // namespace

// The path is made absolute, so a later change of the working directory does not move the cache.
CacheEntries::CacheEntries(const QString &directory, BusyTest isBusy)
    : m_directory(QDir(directory).absolutePath())
    , m_isBusy(std::move(isBusy))
{}

// The 32 bytes of SHA-256 become 64 hex digits, whatever the length or characters of the URL, so
// the result always fits as a file name.
QString CacheEntries::hashOf(const QString &url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void CacheEntries::open()
{
    QDir dir(m_directory);
    if (!dir.mkpath(QStringLiteral(".")))
        return; // the first download reports it
    // Listed once for both passes; removing a name that the first pass has already deleted does
    // nothing.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (name.endsWith(partSuffix)) {
            dir.remove(name);
        } else if (name.endsWith(recordSuffix)) {
            const QString hash = name.chopped(recordSuffix.size());
            if (!isHash(hash))
                continue;
            const std::optional<CacheEntry> entry = readRecord(hash);
            if (entry && isIntact(hash, *entry)) {
                record(hash, *entry);
            } else {
                QFile::remove(recordPath(hash));
                QFile::remove(dataPath(hash));
            }
        }
    }
    // Needs the complete index, hence a second pass: a data file can be listed before its sidecar,
    // and only now is it known to have none.
    for (const QString &name : names) {
        if (isHash(name) && !m_index.contains(name))
            dir.remove(name);
    }
}

void CacheEntries::keep(QSet<QString> hashes)
{
    m_kept = std::move(hashes);
    evict();
}

// Without a readable record the answer is empty and silent; the console hears only of a valid
// record whose file is missing or has another size.
std::optional<CacheEntry> CacheEntries::lookUp(const QString &hash) const
{
    const std::optional<CacheEntry> entry = readRecord(hash);
    if (!entry || isIntact(hash, *entry))
        return entry;
    const QFileInfo data(dataPath(hash));
    QString damage = QStringLiteral("it is missing");
    if (data.exists())
        damage = QStringLiteral("%1 bytes instead of %2").arg(data.size()).arg(entry->size);
    console::line(QStringLiteral("The cached file of %1 is damaged (%2); downloading it again")
                      .arg(describeUrl(entry->url), damage));
    return std::nullopt;
}

// Compares the size only; changed content of the same length is not noticed.
bool CacheEntries::isIntact(const QString &hash, const CacheEntry &entry) const
{
    const QFileInfo info(dataPath(hash));
    return info.isFile() && info.size() == entry.size;
}

QString CacheEntries::use(const QString &hash, CacheEntry entry)
{
    const qint64 now = nowMs();
    // With the last use as lookUp() read it from disk, a hit 40 s after the last write leaves the
    // sidecar alone and one at 70 s rewrites it. The index is updated either way.
    const bool stored = now - entry.lastUsedMs < usageWriteIntervalMs;
    entry.lastUsedMs = now;
    record(hash, entry);
    if (!stored) {
        try {
            writeRecord(hash, entry);
        } catch (const FileCacheError &) {
            // The file is there; only its last use on disk stays older.
        }
    }
    return dataPath(hash);
}

// The old sidecar goes first, so that a crash in between leaves data without a record, which
// does not count as cached.
QString CacheEntries::store(const QString &hash, const CacheEntry &entry, const QString &partPath)
{
    QFile::remove(recordPath(hash));
    std::error_code error;
    // Through Qt's own path conversion: UTF-16 on Windows, where the 8-bit code page cannot name every path.
    std::filesystem::rename(QFileInfo(partPath).filesystemFilePath(),
                            QFileInfo(dataPath(hash)).filesystemFilePath(), error);
    // The old record is gone by now, so the old data and its index entry have to go too.
    if (error) {
        remove(hash);
        throw FileCacheError(
            QStringLiteral("Cannot store %1 as %2: %3")
                .arg(describeUrl(entry.url), dataPath(hash), QString::fromStdString(error.message())));
    }
    try {
        // The new data is already in place here; without a record it must not stay.
        writeRecord(hash, entry);
    } catch (const FileCacheError &) {
        remove(hash);
        throw;
    }
    // Indexed before evict(), so that the limit is checked against a total that includes the new
    // file.
    record(hash, entry);
    evict();
    return dataPath(hash);
}

QString CacheEntries::renew(const QString &hash, const CacheEntry &entry)
{
    // Throws before the index changes, so a failed write leaves the earlier entry in use.
    writeRecord(hash, entry);
    record(hash, entry);
    evict();
    return dataPath(hash);
}

// Victims are collected first and removed afterwards, since remove() changes the index being
// walked.
void CacheEntries::evict()
{
    const qint64 now = nowMs();
    QStringList unused;
    std::vector<std::pair<qint64, QString>> candidates;
    for (auto it = m_index.cbegin(); it != m_index.cend(); ++it) {
        if (m_isBusy(it.key()))
            continue;
        // A kept entry last used 40 days ago is not `unused` but falls through to the candidates,
        // so the size limit can still evict it.
        if (it->lastUsedMs < now - unusedLifetimeMs && !m_kept.contains(it.key()))
            unused.append(it.key());
        else if (it->lastUsedMs < now - inUseMs)
            candidates.emplace_back(it->lastUsedMs, it.key());
    }
    for (const QString &hash : std::as_const(unused))
        remove(hash);
    if (m_totalSize <= m_totalSizeLimit)
        return;
    std::sort(candidates.begin(), candidates.end());
    // Oldest first, until the total fits. With only busy or recently used entries left, the total
    // may stay above the limit.
    for (const auto &[lastUsed, hash] : candidates) {
        if (m_totalSize <= m_totalSizeLimit)
            break;
        remove(hash);
    }
}

void CacheEntries::setTotalSizeLimit(qint64 bytes)
{
    m_totalSizeLimit = bytes;
    evict();
}

QString CacheEntries::dataPath(const QString &hash) const
{
    return m_directory + QLatin1Char('/') + hash;
}

qint64 CacheEntries::nowMs() const
{
    return m_clock().toMSecsSinceEpoch();
}

void CacheEntries::remove(const QString &hash)
{
    QFile::remove(recordPath(hash));
    QFile::remove(dataPath(hash));
    // take() gives a size of 0 for an unknown hash, so the total stays right for entries that were
    // not indexed.
    m_totalSize -= m_index.take(hash).size;
}

void CacheEntries::record(const QString &hash, const CacheEntry &entry)
{
    // Takes off the size of an earlier entry, or 0: replacing 5 MB by 7 MB raises the total by 2
    // MB.
    m_totalSize -= m_index.value(hash).size;
    m_index.insert(hash, Usage{entry.size, entry.lastUsedMs});
    m_totalSize += entry.size;
}

std::optional<CacheEntry> CacheEntries::readRecord(const QString &hash) const
{
    QFile file(recordPath(hash));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumRecordSize)
        return std::nullopt;
    // Broken JSON gives an empty object, which the check for an empty URL below turns away.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    CacheEntry entry;
    entry.url = object.value(QLatin1String("url")).toString();
    // The default of -1 marks a missing or non-integer number, which the checks below reject.
    entry.size = object.value(QLatin1String("size")).toInteger(-1);
    entry.etag = object.value(QLatin1String("etag")).toString().toLatin1();
    entry.lastModified = object.value(QLatin1String("lastModified")).toString().toLatin1();
    entry.expiresMs = object.value(QLatin1String("expires")).toInteger(-1);
    entry.lastUsedMs = object.value(QLatin1String("lastUsed")).toInteger(-1);
    entry.immutable = object.value(QLatin1String("immutable")).toBool();
    entry.video = object.value(QLatin1String("video")).toBool();
    // Hashing the URL again rejects a sidecar that lies under another entry's name.
    if (entry.url.isEmpty() || hashOf(entry.url) != hash || entry.size < 0 || entry.expiresMs < 0 ||
        entry.lastUsedMs < 0)
        return std::nullopt;
    return entry;
}

void CacheEntries::writeRecord(const QString &hash, const CacheEntry &entry)
{
    const QJsonObject object{
        {QLatin1String("url"), entry.url},
        {QLatin1String("size"), entry.size},
        {QLatin1String("etag"), QString::fromLatin1(entry.etag)},
        {QLatin1String("lastModified"), QString::fromLatin1(entry.lastModified)},
        {QLatin1String("expires"), entry.expiresMs},
        {QLatin1String("lastUsed"), entry.lastUsedMs},
        {QLatin1String("immutable"), entry.immutable},
        {QLatin1String("video"), entry.video},
    };
    // QSaveFile puts the new content in place only at commit(), so a failed write leaves the
    // previous sidecar as it was.
    QSaveFile file(recordPath(hash));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        throw FileCacheError(QStringLiteral("Cannot store %1: writing %2 failed: %3")
                                 .arg(describeUrl(entry.url), file.fileName(), file.errorString()));
}

QString CacheEntries::recordPath(const QString &hash) const
{
    return dataPath(hash) + recordSuffix;
}

} // namespace vantra
