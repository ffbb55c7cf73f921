#include "campaign_repository.h"

#include "platform/api/http_client.h"

namespace vantra {

CampaignRepository::CampaignRepository(QString scheme, QString domain, QString tenant,
                                       const HttpClientFactory &makeClient)
    : scheme(std::move(scheme))
    , domain(std::move(domain))
    , tenant(std::move(tenant))
    , m_client(makeClient(baseUrl()))
{
}

CampaignRepository::~CampaignRepository() = default;

QCoro::Task<QJsonValue> CampaignRepository::current() { return m_client->get(QStringLiteral("/api/campaigns/current")); }

} // namespace vantra
