#pragma once

#include "platform/api/http_client.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <memory>

namespace vantra {

// The campaign service's client for one load. Its base URL is scheme + tenant
// + "." + domain, joined as given. Construction throws InvalidArgumentError
// when that has no host; current() throws ConnectionError, BadResponseError
// or DecodingError.
class CampaignRepository final
{
public:
    CampaignRepository(QString scheme, QString domain, QString tenant, const HttpClientFactory &makeClient);
    ~CampaignRepository();

    QString baseUrl() const { return scheme + tenant + u'.' + domain; }

    // The decoded reply of GET <base URL>/api/campaigns/current.
    QCoro::Task<QJsonValue> current();
    // The same, asked with the validators of an earlier reply: notModified when the service says so.
    QCoro::Task<HttpClient::ConditionalReply> currentIfChanged(HttpClient::Validators validators);

    const QString scheme;
    const QString domain;
    const QString tenant;

private:
    std::unique_ptr<HttpClient> m_client;
};

} // namespace vantra
