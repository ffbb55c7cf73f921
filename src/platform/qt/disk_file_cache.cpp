#include "disk_file_cache.h"

#include "core/errors.h"
#include "platform/qt/cache_freshness.h"
#include "platform/qt/cache_transfer.h"
#include "url_safety.h"

#include <QCoroSignal>
#include <QDir>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QUrl>

#include <exception>
#include <utility>

namespace vantra {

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

const QString partSuffix = QStringLiteral(".part");

// The URL comes from a remote reply, so anything but a plain http(s) URL with a host is refused
// before the disk or the network is touched.
QUrl checkedUrl(const QString &text)
{
    const auto refuse = [&](const QString &why) {
        return FileCacheError(
            QStringLiteral("Cannot fetch %1 into the file cache: %2").arg(describeUrl(text), why));
    };
    if (text.trimmed().isEmpty())
        throw refuse(QStringLiteral("the URL is empty"));
    const QUrl url(text);
    if (!url.isValid())
        throw refuse(QStringLiteral("it is not a valid URL (%1)").arg(url.errorString()));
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

FreshnessHeaders freshnessHeaders(const QNetworkReply &reply)
{
    FreshnessHeaders headers{reply.rawHeader("Cache-Control"), std::nullopt, reply.rawHeader("Date")};
    if (reply.hasRawHeader("Expires"))
        headers.expires = reply.rawHeader("Expires");
    return headers;
}

} // namespace

DiskFileCache::DiskFileCache(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_entries(directory, [this](const QString &hash) { return m_pending.contains(hash); })
{
    m_entries.open();
}

DiskFileCache::~DiskFileCache() = default;

QCoro::Task<QString> DiskFileCache::getSingleFile(const QString &urlText)
{
    const QUrl url = checkedUrl(urlText);
    const QString hash = CacheEntries::hashOf(url.toString(QUrl::FullyEncoded));

    const std::shared_ptr<PendingFileDownload> running = m_pending.value(hash);
    if (running) {
        co_await qCoro(running.get(), &PendingFileDownload::finished);
        co_return running->result();
    }

    std::optional<CacheEntry> entry = m_entries.lookUp(hash);
    if (entry && isFresh(entry->expiresMs, m_entries.nowMs()))
        co_return m_entries.use(hash, *entry);
    if (entry && !canRevalidate(entry->etag, entry->lastModified))
        entry.reset();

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

// Downloads the URL into the cache, or revalidates the stale entry when one is given.
QCoro::Task<QString> DiskFileCache::fetch(QUrl url, QString hash, std::optional<CacheEntry> stale)
{
    const QString key = url.toString(QUrl::FullyEncoded);
    const QString directory = m_entries.directory();
    if (!QDir().mkpath(directory))
        throw FileCacheError(QStringLiteral("Cannot store %1: the cache directory %2 cannot be created")
                                 .arg(describeUrl(key), directory));

    TransferRequest request{url, {}, {}, m_fileSizeLimit, m_transferTimeout};
    if (stale) {
        request.etag = stale->etag;
        request.lastModified = stale->lastModified;
    }

    QTemporaryFile part(directory + QLatin1Char('/') + hash + QStringLiteral(".XXXXXX") + partSuffix);
    if (!part.open())
        throw FileCacheError(QStringLiteral("Cannot store %1: cannot create a file in %2: %3")
                                 .arg(describeUrl(key), directory, part.errorString()));

    QPointer<DiskFileCache> self(this);
    QNetworkAccessManager *const manager = co_await m_connections->acquire();
    if (!self || !manager)
        throw FileCacheError(
            QStringLiteral("The file cache was closed while downloading %1").arg(describeUrl(key)));
    const auto release = qScopeGuard([this, self, manager] {
        if (self)
            m_connections->release(manager);
    });
    const Transfer transfer = co_await transferFile(*manager, request, part);
    if (!self || !transfer.reply)
        throw FileCacheError(
            QStringLiteral("The file cache was closed while downloading %1").arg(describeUrl(key)));
    checkTransfer(transfer, request, part, stale.has_value());

    const qint64 now = m_entries.nowMs();
    const QNetworkReply &reply = *transfer.reply;
    if (stale && transfer.status() == 304) {
        if (!m_entries.isIntact(hash, *stale)) {
            const QString path = co_await fetch(url, hash, std::nullopt);
            co_return path;
        }
        // The server confirmed the stale file: it stays, with a new expiry and any new validators.
        stale->expiresMs = freshUntil(freshnessHeaders(reply), now);
        stale->lastUsedMs = now;
        if (reply.hasRawHeader("ETag"))
            stale->etag = reply.rawHeader("ETag");
        if (reply.hasRawHeader("Last-Modified"))
            stale->lastModified = reply.rawHeader("Last-Modified");
        co_return m_entries.renew(hash, *stale);
    }

    const CacheEntry entry{key,
                           transfer.received,
                           reply.rawHeader("ETag"),
                           reply.rawHeader("Last-Modified"),
                           freshUntil(freshnessHeaders(reply), now),
                           now};
    part.close();
    const QString path = m_entries.store(hash, entry, part.fileName());
    part.setAutoRemove(false);
    co_return path;
}

} // namespace vantra

#include "disk_file_cache.moc"
