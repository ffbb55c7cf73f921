#include "disk_file_cache.h"

#include "core/console.h"
#include "core/errors.h"
#include "cache/cache_freshness.h"
#include "cache/cache_part_file.h"
#include "cache/cache_transfer.h"
#include "http/url_safety.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>

#include <exception>
#include <utility>

namespace vantra {
namespace {

// The entry of a file downloaded whole.
CacheEntry entryOf(const Transfer &transfer, const QString &key, const FreshnessHeaders &headers, qint64 now)
{
    return CacheEntry{key,
                      transfer.received,
                      transfer.header("ETag"),
                      transfer.header("Last-Modified"),
                      freshUntil(headers, now),
                      now,
                      isImmutable(headers.cacheControl),
                      transfer.video};
}

} // namespace

// The result of one download, which every caller asking for the same URL meanwhile waits for.
class PendingFileDownload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PendingFileDownload)

public:
    PendingFileDownload() = default;

    void finish(QString path, std::exception_ptr error)
    {
        m_path = std::move(path);
        m_error = std::move(error);
        emit finished();
    }
    QString result() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return m_path;
    }

signals:
    void finished();

private:
    QString m_path;
    std::exception_ptr m_error;
};

namespace {

#if defined(Q_OS_WIN)
// Windows replaces no file that is open, and a decode of the picture on show reads its file for a
// moment: the move into place is tried again meanwhile.
constexpr int storeAttempts = 20;
#else
constexpr int storeAttempts = 1;
#endif
constexpr std::chrono::milliseconds storeRetryDelay{100};

// The URL comes from a remote reply, so anything but a plain http(s) URL with a host is refused
// before the disk or the network is touched.
QUrl checkedUrl(const QString &text)
{
    const auto refuse = [&](const QString &why) {
        return FileCacheError(withoutPassword(
            QStringLiteral("Cannot fetch %1 into the file cache: %2").arg(describeUrl(text), why), text));
    };
    if (text.trimmed().isEmpty())
        throw refuse(QStringLiteral("the URL is empty"));
    const QUrl url(text);
    if (!url.isValid())
        throw refuse(QStringLiteral("it is not a valid URL (%1)").arg(urlProblem(url)));
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        throw refuse(QStringLiteral("it has no scheme; only http and https URLs are fetched"));
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw refuse(QStringLiteral("the scheme \"%1\" is not allowed; only http and https URLs are fetched")
                         .arg(scheme));
    if (url.host().isEmpty())
        throw refuse(QStringLiteral("it has no host"));
    // Qt would answer an authentication challenge with them: credentials from a reply are never sent.
    if (carriesCredentials(url))
        throw refuse(QStringLiteral("it carries a user name or password, which are not sent"));
    QUrl normal = url.adjusted(QUrl::RemoveFragment);
    normal.setScheme(scheme);
    return normal;
}

// The name a URL's file is stored under; throws FileCacheError for a URL the cache refuses.
QString hashOfUrl(const QString &text)
{
    return CacheEntries::hashOf(checkedUrl(text).toString(QUrl::FullyEncoded));
}

FreshnessHeaders freshnessHeaders(const Transfer &transfer)
{
    FreshnessHeaders headers{transfer.header("Cache-Control"), std::nullopt, transfer.header("Date"),
                             transfer.header("Last-Modified")};
    if (transfer.hasHeader("Expires"))
        headers.expires = transfer.header("Expires");
    return headers;
}

CancelledError closedWhileDownloading(const QString &url)
{
    return CancelledError(
        QStringLiteral("The file cache was closed while downloading %1").arg(describeUrl(url)));
}

bool usableWithoutAsking(const CacheEntry &entry, FileCache::Use use, qint64 nowMs)
{
    switch (use) {
    case FileCache::Use::Stored:
        return true;
    case FileCache::Use::Fresh:
        return isFresh(entry.expiresMs, nowMs);
    case FileCache::Use::Revalidated:
        return entry.immutable && isFresh(entry.expiresMs, nowMs);
    }
    return false;
}

} // namespace

DiskFileCache::DiskFileCache(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_entries(directory, [this](const QString &hash) { return m_pending.contains(hash); })
{
    m_entries.open();
}

DiskFileCache::~DiskFileCache() = default;

QCoro::Task<QString> DiskFileCache::getSingleFile(const QString &urlText, Use use)
{
    const QUrl url = checkedUrl(urlText);
    const QString hash = CacheEntries::hashOf(url.toString(QUrl::FullyEncoded));

    const std::shared_ptr<PendingFileDownload> running = m_pending.value(hash);
    if (running) {
        co_await qCoro(running.get(), &PendingFileDownload::finished);
        co_return running->result();
    }

    std::optional<CacheEntry> entry = m_entries.lookUp(hash);
    if (entry && usableWithoutAsking(*entry, use, m_entries.nowMs()))
        co_return m_entries.use(hash, *entry);

    QPointer<DiskFileCache> self(this);
    const auto pending = std::make_shared<PendingFileDownload>();
    m_pending.insert(hash, pending);
    QString path;
    std::exception_ptr error;
    try {
        path = co_await fetch(url, hash, std::move(entry));
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        m_pending.remove(hash);
    pending->finish(path, error);
    if (error)
        std::rethrow_exception(error);
    co_return path;
}

QString DiskFileCache::storedFile(const QString &urlText)
{
    try {
        const QString hash = hashOfUrl(urlText);
        return m_entries.lookUp(hash) ? m_entries.dataPath(hash) : QString();
    } catch (const FileCacheError &) {
        return {};
    }
}

bool DiskFileCache::isVideo(const QString &urlText)
{
    try {
        const std::optional<CacheEntry> entry = m_entries.lookUp(hashOfUrl(urlText));
        return entry && entry->video;
    } catch (const FileCacheError &) {
        return false;
    }
}

void DiskFileCache::discard(const QString &urlText)
{
    try {
        const QString hash = hashOfUrl(urlText);
        // A download under way replaces the file anyway.
        if (!m_pending.contains(hash))
            m_entries.discard(hash);
    } catch (const FileCacheError &) {
        // Nothing was stored for a URL the cache refuses.
    }
}

void DiskFileCache::keep(const QStringList &urls)
{
    QSet<QString> hashes;
    for (const QString &url : urls) {
        try {
            hashes.insert(hashOfUrl(url));
        } catch (const FileCacheError &) {
            // Nothing is stored for a URL the cache refuses.
        }
    }
    m_entries.keep(std::move(hashes));
}

// The download of the URL under the cache's limits, conditional when the stored copy can be revalidated.
TransferRequest DiskFileCache::requestFor(const QUrl &url, const std::optional<CacheEntry> &stored) const
{
    TransferRequest request{url,
                            {},
                            {},
                            m_fileSizeLimit,
                            m_transferTimeout,
                            m_downloadTimeLimit,
                            m_videoSizeLimit,
                            m_videoDownloadTimeLimit,
                            {}};
    if (stored && canRevalidate(stored->etag, stored->lastModified)) {
        request.etag = stored->etag;
        request.lastModified = stored->lastModified;
    }
    return request;
}

// Downloads the URL into the cache, or revalidates the stored entry when one is given. When the
// server cannot be reached about a stored entry, the entry serves.
QCoro::Task<QString> DiskFileCache::fetch(QUrl url, QString hash, std::optional<CacheEntry> stored)
{
    TransferRequest request = requestFor(url, stored);
    const bool conditional = !request.etag.isEmpty() || !request.lastModified.isEmpty();
    // Made only once a body arrives: a read-only cache still asks its server.
    CachePartFile part(m_entries.dataPath(hash));

    QPointer<DiskFileCache> self(this);
    const QString key = url.toString(QUrl::FullyEncoded);
    QNetworkAccessManager *const manager = co_await m_connections->acquire();
    if (!self || !manager)
        throw closedWhileDownloading(key);
    const auto release = qScopeGuard([this, self, manager] {
        if (self)
            m_connections->release(manager);
    });
    request.onMultiplexed = [this, self, manager] {
        if (self)
            m_connections->markMultiplexed(manager);
    };
    const Transfer transfer = co_await transferFile(*manager, request, part);
    if (!self || !transfer.ended)
        throw closedWhileDownloading(key);
    const bool storedIntact = stored && m_entries.isIntact(hash, *stored);
    try {
        checkTransfer(transfer, request, part, conditional);
    } catch (const ConnectionError &e) {
        if (!storedIntact)
            throw;
        co_return useStored(hash, *stored, e.message());
    } catch (const BadResponseError &e) {
        if (!storedIntact || e.status() < 500 || e.status() > 599)
            throw;
        co_return useStored(hash, *stored, e.message());
    }

    const qint64 now = m_entries.nowMs();
    const FreshnessHeaders headers = freshnessHeaders(transfer);
    if (conditional && transfer.status == 304) {
        if (!storedIntact) {
            const QString path = co_await fetch(url, hash, std::nullopt);
            co_return path;
        }
        co_return renewStored(hash, *stored, transfer, headers, now);
    }

    const CacheEntry entry = entryOf(transfer, key, headers, now);
    const QString partPath = part.close();
    for (int attempt = 1;; ++attempt) {
        try {
            const QString path = m_entries.store(hash, entry, partPath);
            part.keep();
            co_return path;
        } catch (const FileCacheError &) {
            if (attempt >= storeAttempts)
                throw;
        }
        co_await QCoro::sleepFor(storeRetryDelay);
        if (!self)
            throw FileCacheError(
                QStringLiteral("The file cache was closed while downloading %1").arg(describeUrl(key)));
    }
}

// The server confirmed the stored file: it stays, with a new expiry and any new validators.
QString DiskFileCache::renewStored(const QString &hash, CacheEntry stored, const Transfer &transfer,
                                   const FreshnessHeaders &headers, qint64 now)
{
    if (transfer.hasHeader("ETag"))
        stored.etag = transfer.header("ETag");
    if (transfer.hasHeader("Last-Modified"))
        stored.lastModified = transfer.header("Last-Modified");
    stored.expiresMs = freshUntil(
        FreshnessHeaders{headers.cacheControl, headers.expires, headers.date, stored.lastModified}, now);
    stored.immutable = isImmutable(headers.cacheControl);
    stored.lastUsedMs = now;
    try {
        return m_entries.renew(hash, stored);
    } catch (const FileCacheError &e) {
        // A read-only or full disk: the file itself is intact and confirmed.
        console::line(QStringLiteral("%1; the stored copy is used").arg(e.message()));
        return m_entries.dataPath(hash);
    }
}

QString DiskFileCache::useStored(const QString &hash, const CacheEntry &entry, const QString &problem)
{
    console::line(QStringLiteral("%1; the stored copy is used").arg(problem));
    return m_entries.use(hash, entry);
}

} // namespace vantra

#include "disk_file_cache.moc"
