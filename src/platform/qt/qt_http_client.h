#pragma once

#include "platform/api/http_client.h"

#include <QNetworkAccessManager>

#include <chrono>

namespace vantra {

// HttpClient over QNetworkAccessManager. Redirects are followed up to 5 times,
// only to http or https, never from https to http and never to a URL with
// credentials in it (see RedirectRule); a transfer that stalls for 30 seconds ends
// with a ConnectionError; a reply larger than 10 MiB is refused with a
// DecodingError.
class QtHttpClient final : public HttpClient
{
public:
    static constexpr std::chrono::milliseconds defaultTransferTimeout{30'000};
    static constexpr qint64 maximumReplySize = 10 * 1024 * 1024;
    static constexpr int maximumRedirects = 5;

    // Throws InvalidArgumentError when the base URL is not empty and has no host.
    explicit QtHttpClient(const QString &baseUrl);

    QCoro::Task<QJsonValue> get(const QString &path) override;
    QCoro::Task<ConditionalReply> getConditional(const QString &path, Validators validators) override;

    // How long a transfer may stall before it ends; for clients made afterwards. Lets tests wait less.
    static void setTransferTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds transferTimeout();

private:
    QString m_baseUrl;
    std::chrono::milliseconds m_transferTimeout = transferTimeout();
    QNetworkAccessManager m_network;
};

} // namespace vantra
