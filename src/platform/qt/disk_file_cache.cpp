#include "disk_file_cache.h"

#include "core/console.h"
#include "core/errors.h"
#include "reply_end.h"
#include "url_safety.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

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

constexpr qint64 hourMs = 60 * 60 * 1000;
constexpr qint64 dayMs = 24 * hourMs;
constexpr qint64 defaultFreshnessMs = 7 * dayMs;
constexpr qint64 unusedLifetimeMs = 30 * dayMs;
// Pictures on show were asked for within this time; evicting them would pull files from under the view.
constexpr qint64 inUseMs = hourMs;
// A hit rewrites the sidecar only this often; the exact last use is kept in memory.
constexpr qint64 usageWriteIntervalMs = 60 * 1000;
constexpr qint64 maxAgeCapSeconds = 10LL * 365 * 24 * 60 * 60;
constexpr int maximumRedirects = 5;
constexpr qint64 maximumMetadataSize = 64 * 1024;
constexpr qint64 readBufferSize = 256 * 1024;
const QString metadataSuffix = QStringLiteral(".meta");
const QString partSuffix = QStringLiteral(".part");

QString hashOf(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool isHash(const QString &name)
{
    return name.size() == 64 && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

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

QDateTime httpDate(const QByteArray &value)
{
    QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(value.trimmed()),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    date.setTimeSpec(Qt::UTC);
    return date;
}

// When the reply's content stops being fresh: Cache-Control first, then Expires (an
// unreadable date counts as past), otherwise a fixed period.
qint64 expiryFor(const QNetworkReply &reply, qint64 nowMs)
{
    std::optional<qint64> maxAge;
    for (const QByteArray &part : reply.rawHeader("Cache-Control").split(',')) {
        const QByteArray directive = part.trimmed().toLower();
        if (directive == "no-cache" || directive == "no-store" || directive.startsWith("no-cache="))
            return nowMs;
        if (directive.startsWith("max-age=")) {
            bool ok = false;
            const qint64 seconds = directive.mid(8).trimmed().replace('"', "").toLongLong(&ok);
            if (ok && seconds >= 0)
                maxAge = std::min(seconds, maxAgeCapSeconds);
        }
    }
    if (maxAge)
        return nowMs + *maxAge * 1000;
    if (reply.hasRawHeader("Expires")) {
        const QDateTime expires = httpDate(reply.rawHeader("Expires"));
        if (!expires.isValid())
            return nowMs;
        // Measured against the server's own Date, so that a wrong local clock does not matter.
        const QDateTime date = httpDate(reply.rawHeader("Date"));
        const qint64 base = date.isValid() ? date.toMSecsSinceEpoch() : nowMs;
        return nowMs + std::max<qint64>(0, expires.toMSecsSinceEpoch() - base);
    }
    return nowMs + defaultFreshnessMs;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

} // namespace

DiskFileCache::DiskFileCache(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(QDir(directory).absolutePath())
{
    open();
}

DiskFileCache::~DiskFileCache() = default;

void DiskFileCache::setTotalSizeLimit(qint64 bytes)
{
    m_totalSizeLimit = bytes;
    evict();
}

QCoro::Task<QString> DiskFileCache::getSingleFile(const QString &urlText)
{
    const QUrl url = checkedUrl(urlText);
    const QString hash = hashOf(url.toString(QUrl::FullyEncoded));

    const std::shared_ptr<PendingFileDownload> running = m_pending.value(hash);
    if (running) {
        co_await qCoro(running.get(), &PendingFileDownload::finished);
        co_return running->result();
    }

    std::optional<Metadata> entry = readMetadata(hash);
    if (entry && !isIntact(hash, *entry)) {
        const QFileInfo data(dataPath(hash));
        QString damage = QStringLiteral("it is missing");
        if (data.exists())
            damage = QStringLiteral("%1 bytes instead of %2").arg(data.size()).arg(entry->size);
        console::line(QStringLiteral("The cached file of %1 is damaged (%2); downloading it again")
                          .arg(describeUrl(entry->url), damage));
        entry.reset();
    }
    if (entry && nowMs() < entry->expiresMs) {
        markUsed(hash, *entry);
        co_return dataPath(hash);
    }
    if (entry && entry->etag.isEmpty() && entry->lastModified.isEmpty())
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
QCoro::Task<QString> DiskFileCache::fetch(QUrl url, QString hash, std::optional<Metadata> stale)
{
    const QString key = url.toString(QUrl::FullyEncoded);
    if (!QDir().mkpath(m_directory))
        throw FileCacheError(QStringLiteral("Cannot store %1: the cache directory %2 cannot be created")
                                 .arg(describeUrl(key), m_directory));

    QNetworkRequest request(url);
    RedirectRule redirects(maximumRedirects);
    redirects.apply(request);
    request.setTransferTimeout(int(m_transferTimeout.count()));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    if (stale) {
        if (!stale->etag.isEmpty())
            request.setRawHeader("If-None-Match", stale->etag);
        if (!stale->lastModified.isEmpty())
            request.setRawHeader("If-Modified-Since", stale->lastModified);
    }

    QTemporaryFile part(m_directory + QLatin1Char('/') + hash + QStringLiteral(".XXXXXX") + partSuffix);
    if (!part.open())
        throw FileCacheError(QStringLiteral("Cannot store %1: cannot create a file in %2: %3")
                                 .arg(describeUrl(key), m_directory, part.errorString()));

    qint64 received = 0;
    bool tooLarge = false;
    bool diskFailed = false;
    const qint64 sizeLimit = m_fileSizeLimit;
    QPointer<DiskFileCache> self(this);
    QNetworkAccessManager *const manager = co_await m_connections->acquire();
    if (!self || !manager)
        throw FileCacheError(
            QStringLiteral("The file cache was closed while downloading %1").arg(describeUrl(key)));
    const auto release = qScopeGuard([this, self, manager] {
        if (self)
            m_connections->release(manager);
    });
    std::unique_ptr<QNetworkReply> reply{manager->get(request)};
    redirects.watch(*reply);
    // Without a bound, a fast peer fills memory faster than the file takes it.
    reply->setReadBufferSize(readBufferSize);
    // Aborting within the reply's own signal would resume this coroutine, which deletes the reply.
    const auto stop = [r = reply.get()] {
        QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const auto status = [r = reply.get()] { return r->attribute(QNetworkRequest::HttpStatusCodeAttribute); };
    const auto receive = [&] {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (tooLarge || diskFailed || !isSuccess(status().toInt()))
            return;
        received += chunk.size();
        if (received > sizeLimit) {
            tooLarge = true;
            stop();
        } else if (part.write(chunk) != chunk.size()) {
            diskFailed = true;
            stop();
        }
    };
    connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!tooLarge && isSuccess(status().toInt()) && length.isValid() && length.toLongLong() > sizeLimit) {
            tooLarge = true;
            stop();
        }
    });
    connect(reply.get(), &QNetworkReply::readyRead, reply.get(), receive);

    // A reply may also go without finishing: deleted with the connection pool when the cache goes.
    // Awaiting the reply itself would then never resume, and this coroutine and its callers would
    // hang on; this way the download ends as a failure.
    const bool finished = co_await replyEnded(*reply);
    if (!finished)
        (void)reply.release(); // already deleted with its manager
    if (!self || !finished)
        throw FileCacheError(
            QStringLiteral("The file cache was closed while downloading %1").arg(describeUrl(key)));
    receive();

    if (tooLarge)
        throw FileCacheError(
            QStringLiteral("Downloading %1 stopped: the file is larger than the limit of %2 bytes")
                .arg(describeUrl(key), QString::number(sizeLimit)));
    if (diskFailed || !part.flush())
        throw FileCacheError(QStringLiteral("Cannot store %1 in %2: %3")
                                 .arg(describeUrl(key), part.fileName(), part.errorString()));
    const int code = status().toInt();
    if (stale && code == 304) {
        if (isIntact(hash, *stale))
            co_return renew(hash, *stale, *reply);
        const QString path = co_await fetch(url, hash, std::nullopt);
        co_return path;
    }
    // One arg() for all: a URL may hold "%2" or the like (percent-encoding), which a later arg() would fill.
    if (status().isValid() && !isSuccess(code))
        throw BadResponseError(
            code, QStringLiteral("Downloading %1 failed with HTTP status %2 %3%4")
                      .arg(describeUrl(key), QString::number(code),
                           reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                           code >= 300 && code <= 399 ? redirects.problem(*reply) : QString()));
    // Only the transfer timeout is left to have cancelled the reply.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw ConnectionError(QStringLiteral("Downloading %1 failed: no data for %2 ms")
                                  .arg(describeUrl(key), QString::number(m_transferTimeout.count())));
    // Qt refuses a compressed body that unpacks to many times its size, and a damaged one.
    if (reply->error() == QNetworkReply::UnknownContentError && reply->hasRawHeader("Content-Encoding"))
        throw FileCacheError(QStringLiteral("Downloading %1 failed: the compressed file cannot be unpacked: "
                                            "it is damaged or unpacks to far more than its size (%2)")
                                 .arg(describeUrl(key), reply->errorString()));
    if (reply->error() != QNetworkReply::NoError)
        throw ConnectionError(
            QStringLiteral("Downloading %1 failed: %2").arg(describeUrl(key), reply->errorString()));

    const qint64 now = nowMs();
    Metadata metadata{
        key, received, reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"), expiryFor(*reply, now),
        now};
    part.close();
    const QString path = store(hash, std::move(metadata), part.fileName());
    part.setAutoRemove(false);
    co_return path;
}

// Puts a complete download in place. The old sidecar goes first, so that a crash in between
// leaves data without metadata, which does not count as cached.
QString DiskFileCache::store(const QString &hash, Metadata metadata, const QString &partPath)
{
    QFile::remove(metadataPath(hash));
    std::error_code error;
    // Through Qt's own path conversion: UTF-16 on Windows, where the 8-bit code page cannot name every path.
    std::filesystem::rename(QFileInfo(partPath).filesystemFilePath(),
                            QFileInfo(dataPath(hash)).filesystemFilePath(), error);
    if (error) {
        remove(hash);
        throw FileCacheError(
            QStringLiteral("Cannot store %1 as %2: %3")
                .arg(describeUrl(metadata.url), dataPath(hash), QString::fromStdString(error.message())));
    }
    try {
        writeMetadata(hash, metadata);
    } catch (const FileCacheError &) {
        remove(hash);
        throw;
    }
    record(hash, metadata);
    evict();
    return dataPath(hash);
}

// The server confirmed the stale file (304): it stays, with a new expiry and any new validators.
QString DiskFileCache::renew(const QString &hash, Metadata metadata, const QNetworkReply &reply)
{
    const qint64 now = nowMs();
    metadata.expiresMs = expiryFor(reply, now);
    metadata.lastUsedMs = now;
    if (reply.hasRawHeader("ETag"))
        metadata.etag = reply.rawHeader("ETag");
    if (reply.hasRawHeader("Last-Modified"))
        metadata.lastModified = reply.rawHeader("Last-Modified");
    writeMetadata(hash, metadata);
    record(hash, metadata);
    evict();
    return dataPath(hash);
}

void DiskFileCache::open()
{
    QDir dir(m_directory);
    if (!dir.mkpath(QStringLiteral(".")))
        return; // the first download reports it
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (name.endsWith(partSuffix)) {
            dir.remove(name);
        } else if (name.endsWith(metadataSuffix)) {
            const QString hash = name.chopped(metadataSuffix.size());
            if (!isHash(hash))
                continue;
            const std::optional<Metadata> metadata = readMetadata(hash);
            if (metadata && isIntact(hash, *metadata)) {
                record(hash, *metadata);
            } else {
                QFile::remove(metadataPath(hash));
                QFile::remove(dataPath(hash));
            }
        }
    }
    for (const QString &name : names) {
        if (isHash(name) && !m_index.contains(name))
            dir.remove(name);
    }
    evict();
}

// Entries unused for long go first; then, while over the size limit, the least recently used
// ones that are not on show and not being downloaded.
void DiskFileCache::evict()
{
    const qint64 now = nowMs();
    QStringList unused;
    std::vector<std::pair<qint64, QString>> candidates;
    for (auto it = m_index.cbegin(); it != m_index.cend(); ++it) {
        if (m_pending.contains(it.key()))
            continue;
        if (it->lastUsedMs < now - unusedLifetimeMs)
            unused.append(it.key());
        else if (it->lastUsedMs < now - inUseMs)
            candidates.emplace_back(it->lastUsedMs, it.key());
    }
    for (const QString &hash : std::as_const(unused))
        remove(hash);
    if (m_totalSize <= m_totalSizeLimit)
        return;
    std::sort(candidates.begin(), candidates.end());
    for (const auto &[lastUsed, hash] : candidates) {
        if (m_totalSize <= m_totalSizeLimit)
            break;
        remove(hash);
    }
}

void DiskFileCache::remove(const QString &hash)
{
    QFile::remove(metadataPath(hash));
    QFile::remove(dataPath(hash));
    m_totalSize -= m_index.take(hash).size;
}

void DiskFileCache::markUsed(const QString &hash, Metadata metadata)
{
    const qint64 now = nowMs();
    const bool stored = now - metadata.lastUsedMs < usageWriteIntervalMs;
    metadata.lastUsedMs = now;
    record(hash, metadata);
    if (stored)
        return;
    try {
        writeMetadata(hash, metadata);
    } catch (const FileCacheError &) {
        // The file is there; only its last use on disk stays older.
    }
}

void DiskFileCache::record(const QString &hash, const Metadata &metadata)
{
    m_totalSize -= m_index.value(hash).size;
    m_index.insert(hash, Usage{metadata.size, metadata.lastUsedMs});
    m_totalSize += metadata.size;
}

std::optional<DiskFileCache::Metadata> DiskFileCache::readMetadata(const QString &hash) const
{
    QFile file(metadataPath(hash));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumMetadataSize)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    Metadata metadata;
    metadata.url = object.value(QLatin1String("url")).toString();
    metadata.size = object.value(QLatin1String("size")).toInteger(-1);
    metadata.etag = object.value(QLatin1String("etag")).toString().toLatin1();
    metadata.lastModified = object.value(QLatin1String("lastModified")).toString().toLatin1();
    metadata.expiresMs = object.value(QLatin1String("expires")).toInteger(-1);
    metadata.lastUsedMs = object.value(QLatin1String("lastUsed")).toInteger(-1);
    if (metadata.url.isEmpty() || hashOf(metadata.url) != hash || metadata.size < 0 ||
        metadata.expiresMs < 0 || metadata.lastUsedMs < 0)
        return std::nullopt;
    return metadata;
}

void DiskFileCache::writeMetadata(const QString &hash, const Metadata &metadata)
{
    const QJsonObject object{
        {QLatin1String("url"), metadata.url},
        {QLatin1String("size"), metadata.size},
        {QLatin1String("etag"), QString::fromLatin1(metadata.etag)},
        {QLatin1String("lastModified"), QString::fromLatin1(metadata.lastModified)},
        {QLatin1String("expires"), metadata.expiresMs},
        {QLatin1String("lastUsed"), metadata.lastUsedMs},
    };
    QSaveFile file(metadataPath(hash));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        throw FileCacheError(QStringLiteral("Cannot store %1: writing %2 failed: %3")
                                 .arg(describeUrl(metadata.url), file.fileName(), file.errorString()));
}

bool DiskFileCache::isIntact(const QString &hash, const Metadata &metadata) const
{
    const QFileInfo info(dataPath(hash));
    return info.isFile() && info.size() == metadata.size;
}

QString DiskFileCache::dataPath(const QString &hash) const
{
    return m_directory + QLatin1Char('/') + hash;
}

QString DiskFileCache::metadataPath(const QString &hash) const
{
    return dataPath(hash) + metadataSuffix;
}

qint64 DiskFileCache::nowMs() const
{
    return m_clock().toMSecsSinceEpoch();
}

} // namespace vantra

#include "disk_file_cache.moc"
