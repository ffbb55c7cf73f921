#pragma once

#include "platform/api/file_cache.h"
#include "cache/cache_entries.h"
#include "cache/connection_pool.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUrl;

namespace vantra {

class PendingFileDownload;
struct FreshnessHeaders;
struct Transfer;
struct TransferRequest;

// The program's file cache on disk. Each URL's file is stored under the SHA-256 of
// the URL, beside a JSON sidecar with its size, validators, expiry and last use, so
// the cache outlives the process. Only a complete, genuine reply becomes an entry.
// getSingleFile answers with the absolute path of an intact file, downloading or
// revalidating first as asked; when the server cannot be reached (or answers 5xx)
// about a stored file, that file is used with a console line. Otherwise it throws
// FileCacheError, ConnectionError or BadResponseError naming the URL.
class DiskFileCache final : public QObject, public FileCache
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskFileCache)

public:
    using Clock = CacheEntries::Clock;

    static constexpr qint64 defaultTotalSizeLimit = CacheEntries::defaultTotalSizeLimit;
    static constexpr qint64 defaultFileSizeLimit = qint64(100) << 20;
    // A minute of 4K video at a high bit rate; a fifth of the whole cache.
    static constexpr qint64 defaultVideoSizeLimit = qint64(200) << 20;
    static constexpr std::chrono::milliseconds defaultTransferTimeout{30'000};
    // 100 MiB, the file size limit, at about 3 Mbit/s.
    static constexpr std::chrono::milliseconds defaultDownloadTimeLimit{300'000};
    // The video size limit at the same pace.
    static constexpr std::chrono::milliseconds defaultVideoDownloadTimeLimit{600'000};

    // Removes what an earlier process left half done; evicts from the first keep() on.
    explicit DiskFileCache(const QString &directory, QObject *parent = nullptr);
    ~DiskFileCache() override;

    using FileCache::getSingleFile;
    QCoro::Task<QString> getSingleFile(const QString &url, Use use) override;
    QString storedFile(const QString &url) override;
    bool isVideo(const QString &url) override;
    void discard(const QString &url) override;
    void keep(const QStringList &urls) override;

    QString directory() const { return m_entries.directory(); }
    // Evicts at once when the cache holds more than the new limit.
    void setTotalSizeLimit(qint64 bytes) { m_entries.setTotalSizeLimit(bytes); }
    void setFileSizeLimit(qint64 bytes) { m_fileSizeLimit = bytes; }
    void setVideoSizeLimit(qint64 bytes) { m_videoSizeLimit = bytes; }
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }
    void setDownloadTimeLimit(std::chrono::milliseconds limit) { m_downloadTimeLimit = limit; }
    // The time that expiry and last use are measured with.
    void setClock(Clock clock) { m_entries.setClock(std::move(clock)); }

private:
    QCoro::Task<QString> fetch(QUrl url, QString hash, std::optional<CacheEntry> stored);
    TransferRequest requestFor(const QUrl &url, const std::optional<CacheEntry> &stored) const;
    QString renewStored(const QString &hash, CacheEntry stored, const Transfer &transfer,
                        const FreshnessHeaders &headers, qint64 now);
    QString useStored(const QString &hash, const CacheEntry &entry, const QString &problem);

    QHash<QString, std::shared_ptr<PendingFileDownload>> m_pending;
    CacheEntries m_entries;
    qint64 m_fileSizeLimit = defaultFileSizeLimit;
    qint64 m_videoSizeLimit = defaultVideoSizeLimit;
    std::chrono::milliseconds m_transferTimeout = defaultTransferTimeout;
    std::chrono::milliseconds m_downloadTimeLimit = defaultDownloadTimeLimit;
    std::chrono::milliseconds m_videoDownloadTimeLimit = defaultVideoDownloadTimeLimit;
    // A child, so that its replies are deleted only after QPointers to this cache are null.
    ConnectionPool *m_connections = new ConnectionPool(this);
};

} // namespace vantra
