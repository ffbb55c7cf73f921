/*
 * Fetches the current campaign through one HTTP client, made for the base URL at construction.
 */
#include "campaign_repository.h"

#include "platform/api/http_client.h"
#include "services/services.h"

namespace vantra {

// baseUrl() reads the three members, so m_client must stay declared after them.
CampaignRepository::CampaignRepository(QString scheme, QString domain, QString tenant)
    : scheme(std::move(scheme))
    , domain(std::move(domain))
    , tenant(std::move(tenant))
    , m_client(services::httpClient(baseUrl()))
{
}

CampaignRepository::~CampaignRepository() = default;

QCoro::Task<QJsonValue> CampaignRepository::current() { return m_client->get(QStringLiteral("/api/campaigns/current")); }

} // namespace vantra
