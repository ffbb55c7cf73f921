#pragma once

#include "platform/api/file_cache.h"
#include "platform/qt/cache_entries.h"
#include "platform/qt/connection_pool.h"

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

// The program's file cache on disk. Each URL's file is stored under the SHA-256 of
// the URL, beside a JSON sidecar with its size, validators, expiry and last use, so
// the cache outlives the process. getSingleFile answers with the absolute path of an
// intact, fresh file, downloading or revalidating first when needed, and throws
// FileCacheError, ConnectionError or BadResponseError naming the URL otherwise.
class DiskFileCache final : public QObject, public FileCache
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskFileCache)

public:
    using Clock = CacheEntries::Clock;

    static constexpr qint64 defaultTotalSizeLimit = CacheEntries::defaultTotalSizeLimit;
    static constexpr qint64 defaultFileSizeLimit = qint64(100) << 20;
    static constexpr std::chrono::milliseconds defaultTransferTimeout{30'000};

    // Removes what an earlier process left half done and evicts at once.
    explicit DiskFileCache(const QString &directory, QObject *parent = nullptr);
    ~DiskFileCache() override;

    QCoro::Task<QString> getSingleFile(const QString &url) override;

    QString directory() const { return m_entries.directory(); }
    // Evicts at once when the cache holds more than the new limit.
    void setTotalSizeLimit(qint64 bytes) { m_entries.setTotalSizeLimit(bytes); }
    void setFileSizeLimit(qint64 bytes) { m_fileSizeLimit = bytes; }
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }
    // The time that expiry and last use are measured with.
    void setClock(Clock clock) { m_entries.setClock(std::move(clock)); }

private:
    QCoro::Task<QString> fetch(QUrl url, QString hash, std::optional<CacheEntry> stale);

    QHash<QString, std::shared_ptr<PendingFileDownload>> m_pending;
    CacheEntries m_entries;
    qint64 m_fileSizeLimit = defaultFileSizeLimit;
    std::chrono::milliseconds m_transferTimeout = defaultTransferTimeout;
    // A child, so that its replies are deleted only after QPointers to this cache are null.
    ConnectionPool *m_connections = new ConnectionPool(this);
};

} // namespace vantra
