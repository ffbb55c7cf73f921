#include "cache_transfer.h"

#include "core/errors.h"
#include "reply_end.h"
#include "reply_failure.h"

#include <QFileDevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vantra {
namespace {

constexpr qint64 readBufferSize = 256 * 1024;

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

} // namespace

int Transfer::status() const
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QCoro::Task<Transfer> transferFile(QNetworkAccessManager &manager, TransferRequest request, QFileDevice &part)
{
    Transfer transfer;
    QNetworkRequest networkRequest(request.url);
    transfer.redirects.apply(networkRequest);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    if (!request.etag.isEmpty())
        networkRequest.setRawHeader("If-None-Match", request.etag);
    if (!request.lastModified.isEmpty())
        networkRequest.setRawHeader("If-Modified-Since", request.lastModified);

    std::unique_ptr<QNetworkReply> reply{manager.get(networkRequest)};
    QNetworkReply *const r = reply.get();
    transfer.redirects.watch(*r);
    // Without a bound, a fast peer fills memory faster than the file takes it.
    r->setReadBufferSize(readBufferSize);
    // Aborting within the reply's own signal would resume this coroutine, which deletes the reply.
    const auto stop = [r] { QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection); };
    const auto status = [r] { return r->attribute(QNetworkRequest::HttpStatusCodeAttribute); };
    const auto receive = [&] {
        if (!r->isOpen())
            return;
        const QByteArray chunk = r->readAll();
        if (transfer.tooLarge || transfer.diskFailed || !isSuccess(status().toInt()))
            return;
        transfer.received += chunk.size();
        if (transfer.received > request.sizeLimit) {
            transfer.tooLarge = true;
            stop();
        } else if (part.write(chunk) != chunk.size()) {
            transfer.diskFailed = true;
            stop();
        }
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&] {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (!transfer.tooLarge && isSuccess(status().toInt()) && length.isValid() &&
            length.toLongLong() > request.sizeLimit) {
            transfer.tooLarge = true;
            stop();
        }
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, receive);

    // A reply may also go without finishing: deleted with the connection pool when the cache goes.
    // Awaiting the reply itself would then never resume, and this coroutine and its callers would
    // hang on; this way the download ends as a failure.
    if (!co_await replyEnded(*r)) {
        (void)reply.release(); // already deleted with its manager
        co_return transfer;
    }
    receive();
    // The handlers above refer to this coroutine's frame, which ends here while the reply stays.
    QObject::disconnect(r, &QNetworkReply::metaDataChanged, r, nullptr);
    QObject::disconnect(r, &QNetworkReply::readyRead, r, nullptr);
    transfer.reply = std::move(reply);
    co_return transfer;
}

void checkTransfer(const Transfer &transfer, const TransferRequest &request, QFileDevice &part,
                   bool acceptNotModified)
{
    const QString shownUrl = describeUrl(request.url.toString(QUrl::FullyEncoded));
    if (transfer.tooLarge)
        throw FileCacheError(
            QStringLiteral("Downloading %1 stopped: the file is larger than the limit of %2 bytes")
                .arg(shownUrl, QString::number(request.sizeLimit)));
    if (transfer.diskFailed || !part.flush())
        throw FileCacheError(
            QStringLiteral("Cannot store %1 in %2: %3").arg(shownUrl, part.fileName(), part.errorString()));
    if (acceptNotModified && transfer.status() == 304)
        return;
    const QNetworkReply &reply = *transfer.reply;
    const std::optional<ReplyFailure> failure = replyFailure(reply, transfer.redirects);
    if (!failure)
        return;
    switch (failure->kind) {
    case ReplyFailure::Kind::Status:
        // One arg() for all: a URL may hold "%2" or the like (percent-encoding), which a later arg() would
        // fill.
        throw BadResponseError(
            failure->status,
            QStringLiteral("Downloading %1 failed with HTTP status %2 %3%4")
                .arg(shownUrl, QString::number(failure->status),
                     reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), failure->text));
    case ReplyFailure::Kind::TimedOut:
        throw ConnectionError(QStringLiteral("Downloading %1 failed: no data for %2 ms")
                                  .arg(shownUrl, QString::number(request.timeout.count())));
    case ReplyFailure::Kind::Unpacking:
        throw FileCacheError(QStringLiteral("Downloading %1 failed: the compressed file cannot be unpacked: "
                                            "it is damaged or unpacks to far more than its size (%2)")
                                 .arg(shownUrl, failure->text));
    case ReplyFailure::Kind::Connection:
        throw ConnectionError(QStringLiteral("Downloading %1 failed: %2").arg(shownUrl, failure->text));
    }
}

} // namespace vantra
