#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace vantra {

// A cached file's record, kept in a JSON sidecar beside the file.
struct CacheEntry
{
    QString url;
    qint64 size = 0;
    QByteArray etag;
    QByteArray lastModified;
    qint64 expiresMs = 0;
    qint64 lastUsedMs = 0;
    // Cache-Control "immutable": a reload does not ask about it while it is fresh.
    bool immutable = false;
    // A video, by the type its server gave or by its first bytes.
    bool video = false;
};

// The files of a cache directory, each under the SHA-256 of its URL beside its sidecar record,
// with an index of their sizes and last uses and the eviction that keeps the directory within
// its limits. Storing a file or its record throws FileCacheError and leaves no half entry.
class CacheEntries final
{
public:
    using Clock = std::function<QDateTime()>;
    // Tells the entries that are being downloaded, which eviction leaves alone.
    using BusyTest = std::function<bool(const QString &hash)>;

    static constexpr qint64 defaultTotalSizeLimit = qint64(1) << 30;

    CacheEntries(const QString &directory, BusyTest isBusy);

    static QString hashOf(const QString &url);

    // Removes what an earlier process left half done and indexes the rest. Nothing is evicted
    // until keep() has said which entries a campaign still names.
    void open();
    // The entries that a campaign still names, which age never evicts; replaces the ones given
    // before, and evicts.
    void keep(QSet<QString> hashes);

    // The intact entry for the hash; a damaged one is reported on the console and is not given.
    std::optional<CacheEntry> lookUp(const QString &hash) const;
    bool isIntact(const QString &hash, const CacheEntry &entry) const;
    // Notes the use of a fresh entry and gives its file.
    QString use(const QString &hash, CacheEntry entry);
    // Moves a complete download into place with its record, evicts, and gives the file.
    QString store(const QString &hash, const CacheEntry &entry, const QString &partPath);
    // Replaces the record of a file that stays (confirmed by its server), evicts, and gives the file.
    QString renew(const QString &hash, const CacheEntry &entry);

    // Removes the entry, file and record.
    void discard(const QString &hash) { remove(hash); }

    // Entries unused for 30 days go first, unless kept; then, while over the size limit, the least
    // recently used ones that are not on show and not busy.
    void evict();
    void setTotalSizeLimit(qint64 bytes);

    QString directory() const { return m_directory; }
    QString dataPath(const QString &hash) const;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    qint64 nowMs() const;

private:
    struct Usage
    {
        qint64 size = 0;
        qint64 lastUsedMs = 0;
    };

    void remove(const QString &hash);
    void record(const QString &hash, const CacheEntry &entry);
    std::optional<CacheEntry> readRecord(const QString &hash) const;
    void writeRecord(const QString &hash, const CacheEntry &entry);
    QString recordPath(const QString &hash) const;

    QString m_directory;
    BusyTest m_isBusy;
    qint64 m_totalSizeLimit = defaultTotalSizeLimit;
    Clock m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    QHash<QString, Usage> m_index;
    QSet<QString> m_kept;
    qint64 m_totalSize = 0;
};

} // namespace vantra
