#pragma once

#include "platform/api/file_cache.h"
#include "platform/qt/connection_pool.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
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
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 defaultTotalSizeLimit = qint64(1) << 30;
    static constexpr qint64 defaultFileSizeLimit = qint64(100) << 20;
    static constexpr std::chrono::milliseconds defaultTransferTimeout{30'000};

    // Removes what an earlier process left half done and evicts at once.
    explicit DiskFileCache(const QString &directory, QObject *parent = nullptr);
    ~DiskFileCache() override;

    QCoro::Task<QString> getSingleFile(const QString &url) override;

    QString directory() const { return m_directory; }
    // Evicts at once when the cache holds more than the new limit.
    void setTotalSizeLimit(qint64 bytes);
    void setFileSizeLimit(qint64 bytes) { m_fileSizeLimit = bytes; }
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }
    // The time that expiry and last use are measured with.
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    struct Metadata
    {
        QString url;
        qint64 size = 0;
        QByteArray etag;
        QByteArray lastModified;
        qint64 expiresMs = 0;
        qint64 lastUsedMs = 0;
    };
    struct Usage
    {
        qint64 size = 0;
        qint64 lastUsedMs = 0;
    };

    QCoro::Task<QString> fetch(QUrl url, QString hash, std::optional<Metadata> stale);
    QString store(const QString &hash, Metadata metadata, const QString &partPath);
    QString renew(const QString &hash, Metadata metadata, const QNetworkReply &reply);

    void open();
    void evict();
    void remove(const QString &hash);
    void markUsed(const QString &hash, Metadata metadata);
    void record(const QString &hash, const Metadata &metadata);

    std::optional<Metadata> readMetadata(const QString &hash) const;
    void writeMetadata(const QString &hash, const Metadata &metadata);
    bool isIntact(const QString &hash, const Metadata &metadata) const;
    QString dataPath(const QString &hash) const;
    QString metadataPath(const QString &hash) const;
    qint64 nowMs() const;

    QString m_directory;
    qint64 m_totalSizeLimit = defaultTotalSizeLimit;
    qint64 m_fileSizeLimit = defaultFileSizeLimit;
    std::chrono::milliseconds m_transferTimeout = defaultTransferTimeout;
    Clock m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    // A child, so that its replies are deleted only after QPointers to this cache are null.
    ConnectionPool *m_connections = new ConnectionPool(this);
    QHash<QString, Usage> m_index;
    qint64 m_totalSize = 0;
    QHash<QString, std::shared_ptr<PendingFileDownload>> m_pending;
};

} // namespace vantra
