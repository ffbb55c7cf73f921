#pragma once

#include "platform/http_client.h"

#include <QNetworkAccessManager>

namespace vantra {

// HttpClient over QNetworkAccessManager. Redirects are followed up to 5 times
// and never to a less safe scheme; a transfer that stalls for 30 seconds ends
// with a ConnectionError; a reply larger than 10 MiB is refused.
class QtHttpClient final : public HttpClient
{
public:
    static constexpr int transferTimeoutMs = 30'000;
    static constexpr qint64 maximumReplySize = 10 * 1024 * 1024;

    // Throws InvalidArgumentError when the base URL is not empty and has no host.
    explicit QtHttpClient(const QString &baseUrl);

    QCoro::Task<QJsonValue> get(const QString &path) override;

private:
    QString m_baseUrl;
    QNetworkAccessManager m_network;
};

} // namespace vantra
