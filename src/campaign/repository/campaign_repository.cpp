/*
 * Asks the campaign service for the current campaign, with or without validators, through one
 * client made at construction.
 */
#include "campaign_repository.h"

#include "platform/api/http_client.h"

namespace vantra {

// Members are initialised in the order they are declared: m_client comes last, so baseUrl()
// already finds the three texts in place.
CampaignRepository::CampaignRepository(QString scheme, QString domain, QString tenant,
                                       const HttpClientFactory &makeClient)
    : scheme(std::move(scheme))
    , domain(std::move(domain))
    , tenant(std::move(tenant))
    , m_client(makeClient(baseUrl()))
{
}

CampaignRepository::~CampaignRepository() = default;

namespace {
const QString currentPath = QStringLiteral("/api/campaigns/current");
}

QCoro::Task<QJsonValue> CampaignRepository::current() { return m_client->get(currentPath); }

QCoro::Task<HttpClient::ConditionalReply> CampaignRepository::currentIfChanged(HttpClient::Validators validators)
{
    return m_client->getConditional(currentPath, std::move(validators));
}

} // namespace vantra
