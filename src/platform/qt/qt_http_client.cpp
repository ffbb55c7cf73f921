#include "qt_http_client.h"

#include "core/errors.h"
#include "http_body_decoding.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace vantra {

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
    request.setTransferTimeout(transferTimeoutMs);
    request.setMaximumRedirectsAllowed(5);

    bool tooLarge = false;
    std::unique_ptr<QNetworkReply> reply(m_network.get(request));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [reply = reply.get(), &tooLarge](qint64 received, qint64 total) {
                         if (received > maximumReplySize || total > maximumReplySize) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    co_await reply.get();

    const QString shownUrl = url.toDisplayString();
    if (tooLarge) {
        throw DecodingError(
            QStringLiteral("The reply of %1 is larger than %2 bytes").arg(shownUrl).arg(maximumReplySize));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        throw BadResponseError(status.toInt(),
                               QStringLiteral("%1 answered with status %2").arg(shownUrl).arg(status.toInt()));
    }
    if (reply->error() != QNetworkReply::NoError) {
        const QString reason = reply->error() == QNetworkReply::OperationCanceledError
                                   ? QStringLiteral("no answer within %1 seconds").arg(transferTimeoutMs / 1000)
                                   : reply->errorString();
        throw ConnectionError(QStringLiteral("Cannot reach %1: %2").arg(shownUrl, reason));
    }
    try {
        co_return decodeBody(reply->rawHeader("Content-Type"), reply->readAll());
    } catch (const DecodingError &e) {
        throw DecodingError(QStringLiteral("%1: %2").arg(shownUrl, e.message()));
    }
}

} // namespace vantra
