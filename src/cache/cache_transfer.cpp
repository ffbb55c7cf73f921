#include "cache_transfer.h"

#include "cache_part_file.h"
#include "core/errors.h"
#include "http/reply_end.h"
#include "http/reply_failure.h"
#include "http/url_safety.h"
#include "platform/api/media_kind.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace vantra {
namespace {

constexpr qint64 readBufferSize = 256 * 1024;
// The reply hands the body over in pieces of a few kilobytes from a slow server; they are taken
// to the file once this much has come (or the reply has ended), in a few large writes.
constexpr qint64 writeSize = readBufferSize / 2;

// The body goes to the file through this one buffer, piece by piece, rather than through a new
// block of memory for every piece the reply hands over. Downloads run on one thread.
char *copyBuffer()
{
    static const auto buffer = std::make_unique<char[]>(size_t(readBufferSize));
    return buffer.get();
}

constexpr int wholeFile = 200;

// The Content-Length a reply announced: none, one, or several that disagree (a sign of a
// reply put together wrongly, as in request smuggling). Qt joins repeated headers with commas.
struct AnnouncedLength
{
    std::optional<qint64> length;
    bool conflicting = false;
};

// Qt's way: the first header of the name, whatever its case.
auto findHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    return std::find_if(headers.cbegin(), headers.cend(), [&name](const auto &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

AnnouncedLength announcedLength(const Transfer &transfer, const QUrl &requested)
{
    if (!transfer.hasHeader("Content-Length"))
        return {};
    QList<QByteArray> values = transfer.header("Content-Length").split(',');
    // After a redirect Qt keeps the lengths of the replies it followed ahead of the final one's.
    if (transfer.url != requested)
        values = {values.last()};
    AnnouncedLength announced;
    for (const QByteArray &value : std::as_const(values)) {
        bool ok = false;
        const qint64 length = value.trimmed().toLongLong(&ok);
        if (!ok || length < 0 || (announced.length && *announced.length != length))
            return {std::nullopt, true};
        announced.length = length;
    }
    return announced;
}

bool isChunked(const QByteArray &transferEncoding)
{
    return transferEncoding.toLower().contains("chunked");
}

// The request for the URL, conditional when the stale copy has validators.
QNetworkRequest networkRequestFor(const TransferRequest &request, const RedirectRule &redirects)
{
    QNetworkRequest networkRequest(request.url);
    redirects.apply(networkRequest);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    if (!request.etag.isEmpty())
        networkRequest.setRawHeader("If-None-Match", request.etag);
    if (!request.lastModified.isEmpty())
        networkRequest.setRawHeader("If-Modified-Since", request.lastModified);
    return networkRequest;
}

// Takes one reply's body into the part file as it comes, and stops the reply once it is too
// large, over its time or refused by the disk. It lives in the download's frame beside the reply.
class TransferReception
{
public:
    TransferReception(QNetworkReply &reply, const TransferRequest &request, CachePartFile &part,
                      Transfer &transfer)
        : m_reply(reply)
        , m_request(request)
        , m_part(part)
        , m_transfer(transfer)
    {
        m_clock.start();
        QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply, [this] { checkMetaData(); });
        QObject::connect(&reply, &QNetworkReply::readyRead, &reply, [this] { receive(); });
        // The stall timeout alone lets a server that trickles a byte now and then hold a load for ever.
        m_timeLimit.setSingleShot(true);
        QObject::connect(&m_timeLimit, &QTimer::timeout, &reply, [this] { stopOverTime(); });
        m_timeLimit.start(request.timeLimit);
    }

    // Takes the rest of the body once the reply has ended.
    void finish()
    {
        m_timeLimit.stop();
        receive();
        // An empty file has no body to open the part file with.
        if (status() == wholeFile && !m_transfer.diskFailed && !m_part.isOpen() && !m_part.open())
            m_transfer.diskFailed = true;
    }

private:
    // Aborting within the reply's own signal would resume the download, which deletes the reply.
    void stop() { QMetaObject::invokeMethod(&m_reply, &QNetworkReply::abort, Qt::QueuedConnection); }
    int status() const { return m_reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    void setKind(bool video)
    {
        m_kindKnown = true;
        m_transfer.video = video;
        if (video) {
            const auto spent = std::chrono::milliseconds(m_clock.elapsed());
            m_timeLimit.start(std::max(m_request.timeLimitFor(true) - spent, std::chrono::milliseconds(0)));
        }
    }

    // The length the file will have, when the reply tells it (a packed body's says nothing of that),
    // up to the limit where the download stops.
    qint64 announcedFileSize() const
    {
        const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
        if (m_reply.hasRawHeader("Content-Encoding") || !length.isValid())
            return 0;
        return std::min(length.toLongLong(), m_request.sizeLimitFor(m_transfer.video));
    }

    void receive()
    {
        if (!m_reply.isOpen() || (!m_reply.isFinished() && m_reply.bytesAvailable() < writeSize))
            return;
        const bool wanted = status() == wholeFile;
        char *const buffer = copyBuffer();
        for (qint64 count; (count = m_reply.read(buffer, readBufferSize)) > 0;) {
            if (m_transfer.tooLarge || m_transfer.diskFailed || m_transfer.overTime || !wanted)
                continue; // read and dropped
            if (!m_kindKnown)
                setKind(looksLikeVideo({buffer, count}));
            m_transfer.received += count;
            if (m_transfer.received > m_request.sizeLimitFor(m_transfer.video)) {
                m_transfer.tooLarge = true;
                stop();
            } else if ((!m_part.isOpen() && !m_part.open(announcedFileSize())) ||
                       !m_part.write({buffer, count})) {
                m_transfer.diskFailed = true;
                stop();
            }
        }
    }

    void checkMetaData()
    {
        if (m_request.onMultiplexed && m_reply.attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
            m_request.onMultiplexed();
        // Without a bound, a fast peer fills memory faster than the file takes it. A chunked body
        // goes without one: Qt 6.4, its read buffer full, misses the server's close between two
        // chunks and leaves the reply open until the stall timeout. The bound is set only now, as
        // one set before the request makes Qt also hang on a body it cannot unpack.
        if (!isChunked(m_reply.rawHeader("Transfer-Encoding")))
            m_reply.setReadBufferSize(readBufferSize);
        if (const MediaType said = mediaTypeOf(m_reply.rawHeader("Content-Type")); said == MediaType::Unsaid)
            m_kindKnown = false; // the first bytes tell
        else
            setKind(said == MediaType::Video);
        const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
        if (!m_transfer.tooLarge && status() == wholeFile && length.isValid() &&
            length.toLongLong() > m_request.sizeLimitFor(m_transfer.video || !m_kindKnown)) {
            m_transfer.tooLarge = true;
            stop();
        }
    }

    void stopOverTime()
    {
        if (m_reply.isFinished())
            return;
        m_transfer.overTime = true;
        stop();
    }

    QNetworkReply &m_reply;
    const TransferRequest &m_request;
    CachePartFile &m_part;
    Transfer &m_transfer;
    // Until the content type or the first bytes say whether the body is a video, it may be one.
    bool m_kindKnown = false;
    QTimer m_timeLimit;
    QElapsedTimer m_clock;
};

// What the ended reply tells of itself, read before it is deleted.
void readEnd(Transfer &transfer, const QNetworkReply &reply, const RedirectRule &redirects)
{
    transfer.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    transfer.reasonPhrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    transfer.headers = reply.rawHeaderPairs();
    transfer.url = reply.url();
    transfer.failure = replyFailure(reply, redirects);
}

} // namespace

QByteArray Transfer::header(const QByteArray &name) const
{
    const auto found = findHeader(headers, name);
    return found == headers.cend() ? QByteArray() : found->second;
}

bool Transfer::hasHeader(const QByteArray &name) const
{
    return findHeader(headers, name) != headers.cend();
}

QCoro::Task<Transfer> transferFile(QNetworkAccessManager &manager, TransferRequest request,
                                   CachePartFile &part)
{
    Transfer transfer;
    RedirectRule redirects(TransferRequest::maximumRedirects);
    // The manager, the reply's parent, is its one owner: the reply goes with it when the cache
    // closes, and otherwise here, once read.
    QNetworkReply *const r = manager.get(networkRequestFor(request, redirects));
    const auto dispose = qScopeGuard([reply = QPointer<QNetworkReply>(r)] { delete reply.data(); });
    redirects.watch(*r);
    TransferReception reception(*r, request, part, transfer);

    // A reply may also go without finishing: deleted with the connection pool when the cache goes.
    // Awaiting the reply itself would then never resume, and this coroutine and its callers would
    // hang on; this way the download ends as a failure.
    if (!co_await replyEnded(*r))
        co_return transfer; // deleted with its manager
    transfer.ended = true;
    reception.finish();
    readEnd(transfer, *r, redirects);
    co_return transfer;
}

void checkTransfer(const Transfer &transfer, const TransferRequest &request, CachePartFile &part,
                   bool acceptNotModified)
{
    const QString shownUrl = describeUrl(request.url.toString(QUrl::FullyEncoded));
    if (transfer.tooLarge)
        throw FileCacheError(
            QStringLiteral("Downloading %1 stopped: the file is larger than the limit of %2 bytes")
                .arg(shownUrl, QString::number(request.sizeLimitFor(transfer.video))));
    if (transfer.overTime)
        throw ConnectionError(
            QStringLiteral("Downloading %1 stopped: not complete after %2 ms")
                .arg(shownUrl, QString::number(request.timeLimitFor(transfer.video).count())));
    if (transfer.diskFailed || !part.finish())
        throw FileCacheError(QStringLiteral("Cannot store %1: %2").arg(shownUrl, part.problem()));
    if (acceptNotModified && transfer.status == 304)
        return;
    const std::optional<ReplyFailure> &failure = transfer.failure;
    if (!failure) {
        if (transfer.status != wholeFile)
            throw BadResponseError(transfer.status,
                                   QStringLiteral("Downloading %1 failed: the server answered with status %2 "
                                                  "where the whole file was asked for")
                                       .arg(shownUrl, QString::number(transfer.status)));
        const AnnouncedLength announced = announcedLength(transfer, request.url);
        if (announced.conflicting)
            throw BadResponseError(
                wholeFile, QStringLiteral("Downloading %1 failed: the reply announces conflicting "
                                          "lengths (Content-Length: %2)")
                               .arg(shownUrl, QString::fromLatin1(transfer.header("Content-Length"))));
        // A compressed body is announced by its packed size; Qt checks its end when unpacking it.
        if (announced.length && !transfer.hasHeader("Content-Encoding") &&
            *announced.length != transfer.received)
            throw ConnectionError(
                QStringLiteral("Downloading %1 failed: the body ended after %2 of the %3 "
                               "bytes announced")
                    .arg(shownUrl, QString::number(transfer.received), QString::number(*announced.length)));
        return;
    }
    switch (failure->kind) {
    case ReplyFailure::Kind::Status:
        // One arg() for all: a URL may hold "%2" or the like (percent-encoding), which a later arg() would
        // fill.
        throw BadResponseError(
            failure->status,
            QStringLiteral("Downloading %1 failed with HTTP status %2 %3%4")
                .arg(shownUrl, QString::number(failure->status), transfer.reasonPhrase, failure->text));
    case ReplyFailure::Kind::TimedOut:
        throw ConnectionError(QStringLiteral("Downloading %1 failed: no data for %2 ms")
                                  .arg(shownUrl, QString::number(request.timeout.count())));
    case ReplyFailure::Kind::Unpacking:
        // Qt's own text says no more than "Decompression failed".
        throw FileCacheError(
            QStringLiteral(
                "Downloading %1 failed: the reply says it is %2-compressed but it cannot be "
                "unpacked: it is damaged, not compressed that way, or unpacks to far more than its size")
                .arg(shownUrl, QString::fromLatin1(transfer.header("Content-Encoding"))));
    case ReplyFailure::Kind::Closed: {
        if (transfer.status == 0)
            throw ConnectionError(QStringLiteral("Downloading %1 failed: the server closed the connection "
                                                 "without an answer")
                                      .arg(shownUrl));
        const AnnouncedLength announced = announcedLength(transfer, request.url);
        const QString of =
            announced.length ? QStringLiteral(" of the %1 announced").arg(*announced.length) : QString();
        throw ConnectionError(
            QStringLiteral("Downloading %1 failed: the server closed the connection after %2 bytes%3")
                .arg(shownUrl, QString::number(transfer.received), of));
    }
    case ReplyFailure::Kind::Connection:
        throw ConnectionError(QStringLiteral("Downloading %1 failed: %2").arg(shownUrl, failure->text));
    }
}

} // namespace vantra
