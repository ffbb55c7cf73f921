/*
 * Fetches JSON over HTTP in coroutines: get() is getConditional() without validators, reduced to
 * the body. A request is built from the base URL and path, sent, awaited to its end, and then
 * sorted in a fixed order: unchanged, too large, failed, decoded. Failures leave as exceptions
 * that name the URL in its display form, which drops the password. The stall timeout is shared by
 * the process but copied by each client when it is constructed.
 */
#include "qt_http_client.h"

#include "core/errors.h"
#include "http/http_body_decoding.h"
#include "http/reply_end.h"
#include "http/reply_failure.h"
#include "http/url_safety.h"

#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace vantra {
namespace {

std::chrono::milliseconds transferTimeoutForNewClients = QtHttpClient::defaultTransferTimeout;

// 30000 ms reads "30 seconds"; 1500 ms, not a whole number of seconds, reads "1500 ms".
QString durationText(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(duration.count() / 1000);
    return QStringLiteral("%1 ms").arg(duration.count());
}

} // namespace

void QtHttpClient::setTransferTimeout(std::chrono::milliseconds timeout)
{
    transferTimeoutForNewClients = timeout;
}

std::chrono::milliseconds QtHttpClient::transferTimeout()
{
    return transferTimeoutForNewClients;
}

QtHttpClient::QtHttpClient(const QString &baseUrl) : m_baseUrl(baseUrl)
{
    // An empty base URL passes; the path given to a request must then be a whole URL by itself.
    if (!baseUrl.isEmpty() && QUrl(baseUrl).host().isEmpty())
        throw InvalidArgumentError(
            QStringLiteral("The service address %1 has no valid host name").arg(describeUrl(baseUrl)));
}

QCoro::Task<QJsonValue> QtHttpClient::get(const QString &path)
{
    // With no validators a 304 is never taken as "unchanged", so the body needs no check of
    // notModified first.
    co_return (co_await getConditional(path, {})).body;
}

QCoro::Task<HttpClient::ConditionalReply> QtHttpClient::getConditional(const QString &path,
                                                                       Validators validators)
{
    // Joined as they stand: no slash is added between the two or removed.
    const QUrl url(m_baseUrl + path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!validators.etag.isEmpty())
        request.setRawHeader(QByteArrayLiteral("If-None-Match"), validators.etag);
    if (!validators.lastModified.isEmpty())
        request.setRawHeader(QByteArrayLiteral("If-Modified-Since"), validators.lastModified);
    request.setTransferTimeout(int(m_transferTimeout.count()));
    // This and tooLarge are declared before the reply, so they outlive it: locals go in reverse
    // order, and the progress handler refers to tooLarge.
    RedirectRule redirects(maximumRedirects);
    redirects.apply(request);

    bool tooLarge = false;
    std::unique_ptr<QNetworkReply> reply(m_network.get(request));
    redirects.watch(*reply);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [reply = reply.get(), &tooLarge](qint64 received, qint64 total) {
                         // The announced total, -1 when unknown, refuses a large reply early; the
                         // received count catches one that announces no length. The flag is set
                         // before abort(), which may emit signals at once.
                         if (!tooLarge && (received > maximumReplySize || total > maximumReplySize)) {
                             tooLarge = true;
                             reply->abort(); // this coroutine resumes later, from the event loop
                         }
                     });
    co_await replyEnded(*reply);

    const QString shownUrl = url.toDisplayString();
    // Only a request that asked may read a 304 as "unchanged"; to any other it is a bad status.
    const bool asked = !validators.isEmpty();
    if (asked && reply->error() == QNetworkReply::NoError &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 304)
        co_return ConditionalReply{.notModified = true, .body = {}, .validators = validators};
    // Tested before the general failures: the abort above leaves a cancellation error on the
    // reply, which would hide the real reason.
    if (tooLarge) {
        throw DecodingError(QStringLiteral("The reply of %1 is larger than %2 bytes")
                                .arg(shownUrl, QString::number(maximumReplySize)));
    }
    if (std::optional<ReplyFailure> failure = replyFailure(*reply, redirects)) {
        // Qt's own texts may quote the URL in full, password and all.
        failure->text = withoutPassword(failure->text, url.toString());
        switch (failure->kind) {
        case ReplyFailure::Kind::Status:
            // One arg() for all: a URL may hold "%2" or the like (percent-encoding), which a later arg()
            // would fill.
            throw BadResponseError(failure->status,
                                   QStringLiteral("%1 answered with status %2%3")
                                       .arg(shownUrl, QString::number(failure->status), failure->text));
        case ReplyFailure::Kind::TimedOut:
            throw ConnectionError(QStringLiteral("Cannot reach %1: no answer within %2")
                                      .arg(shownUrl, durationText(m_transferTimeout)));
        case ReplyFailure::Kind::Unpacking:
            throw DecodingError(QStringLiteral("The compressed reply of %1 cannot be unpacked: it is damaged "
                                               "or unpacks to far more than its size (%2)")
                                    .arg(shownUrl, failure->text));
        case ReplyFailure::Kind::Closed:
        case ReplyFailure::Kind::Connection:
            throw ConnectionError(QStringLiteral("Cannot reach %1: %2").arg(shownUrl, failure->text));
        }
    }
    try {
        // A header the server did not send gives an empty validator, and a later request made with
        // it leaves out the matching condition.
        co_return ConditionalReply{
            .notModified = false,
            .body = decodeBody(reply->rawHeader("Content-Type"), reply->readAll()),
            .validators = {reply->rawHeader("ETag"), reply->rawHeader("Last-Modified")}};
    } catch (const DecodingError &e) {
        throw DecodingError(QStringLiteral("%1: %2").arg(shownUrl, e.message()));
    }
}

} // namespace vantra
