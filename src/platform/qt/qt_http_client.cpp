#include "qt_http_client.h"

#include "core/errors.h"
#include "http_body_decoding.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace vantra {
namespace {

std::chrono::milliseconds transferTimeoutForNewClients = QtHttpClient::defaultTransferTimeout;

QString durationText(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(duration.count() / 1000);
    return QStringLiteral("%1 ms").arg(duration.count());
}

constexpr qsizetype maximumUrlInMessage = 200;

// A URL from a reply, for a message: without its password and cut short when long.
QString describe(const QUrl &url)
{
    const QString shown = url.toDisplayString();
    return QLatin1Char('"') +
           (shown.size() > maximumUrlInMessage ? shown.left(maximumUrlInMessage) + QStringLiteral("…") : shown) +
           QLatin1Char('"');
}

// Why a reply that ended on a redirect status was not followed, for its message; nothing for a
// 3xx that is no redirect (such as 304).
QString redirectProblem(const QNetworkReply &reply)
{
    if (reply.error() == QNetworkReply::NoError)
        return {};
    const QByteArray location = reply.rawHeader("Location");
    if (location.isEmpty())
        return QStringLiteral(", a redirect without a target");
    const QUrl target = reply.url().resolved(QUrl::fromEncoded(location));
    switch (reply.error()) {
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral(", a redirect to %1 that is not followed: more than %2 redirects in a row")
            .arg(describe(target))
            .arg(QtHttpClient::maximumRedirects);
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral(", a redirect to %1 that is not followed: the scheme \"%2\" is not allowed, "
                              "only http and https are")
            .arg(describe(target), target.scheme());
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral(", a redirect to %1 that is not followed: it leaves https for http")
            .arg(describe(target));
    default:
        return QStringLiteral(", a redirect to %1 that could not be followed: %2")
            .arg(describe(target), reply.errorString());
    }
}

} // namespace

void QtHttpClient::setTransferTimeout(std::chrono::milliseconds timeout) { transferTimeoutForNewClients = timeout; }

std::chrono::milliseconds QtHttpClient::transferTimeout() { return transferTimeoutForNewClients; }

QtHttpClient::QtHttpClient(const QString &baseUrl) : m_baseUrl(baseUrl)
{
    if (!baseUrl.isEmpty() && QUrl(baseUrl).host().isEmpty())
        throw InvalidArgumentError(QStringLiteral("The service address \"%1\" has no valid host name").arg(baseUrl));
}

QCoro::Task<QJsonValue> QtHttpClient::get(const QString &path)
{
    const QUrl url(m_baseUrl + path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int(m_transferTimeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);

    bool tooLarge = false;
    std::unique_ptr<QNetworkReply> reply(m_network.get(request));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [reply = reply.get(), &tooLarge](qint64 received, qint64 total) {
                         if (!tooLarge && (received > maximumReplySize || total > maximumReplySize)) {
                             tooLarge = true;
                             // Aborting within the reply's own signal would finish it there and resume
                             // this coroutine, which deletes the reply while it is still emitting.
                             QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                         }
                     });
    co_await reply.get();

    const QString shownUrl = url.toDisplayString();
    if (tooLarge) {
        throw DecodingError(
            QStringLiteral("The reply of %1 is larger than %2 bytes").arg(shownUrl).arg(maximumReplySize));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.toInt();
    if (status.isValid() && (code < 200 || code > 299)) {
        throw BadResponseError(code, QStringLiteral("%1 answered with status %2%3")
                                         .arg(shownUrl)
                                         .arg(code)
                                         .arg(code >= 300 && code <= 399 ? redirectProblem(*reply) : QString()));
    }
    switch (reply->error()) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::OperationCanceledError:
        throw ConnectionError(QStringLiteral("Cannot reach %1: no answer within %2")
                                  .arg(shownUrl, durationText(m_transferTimeout)));
    case QNetworkReply::UnknownContentError:
        // Qt refuses a compressed body that unpacks to many times its size, and a damaged one.
        if (reply->hasRawHeader("Content-Encoding")) {
            throw DecodingError(QStringLiteral("The compressed reply of %1 cannot be unpacked: it is damaged or "
                                               "unpacks to far more than its size (%2)")
                                    .arg(shownUrl, reply->errorString()));
        }
        [[fallthrough]];
    default:
        throw ConnectionError(QStringLiteral("Cannot reach %1: %2").arg(shownUrl, reply->errorString()));
    }
    try {
        co_return decodeBody(reply->rawHeader("Content-Type"), reply->readAll());
    } catch (const DecodingError &e) {
        throw DecodingError(QStringLiteral("%1: %2").arg(shownUrl, e.message()));
    }
}

} // namespace vantra
