#include "campaign_repository.h"

#include "platform/qt/qt_http_client.h"

namespace vantra {

CampaignRepository::CampaignRepository(QString scheme, QString domain, QString tenant)
    : scheme(std::move(scheme))
    , domain(std::move(domain))
    , tenant(std::move(tenant))
    , m_client(std::make_unique<QtHttpClient>(baseUrl()))
{
}

CampaignRepository::~CampaignRepository() = default;

QCoro::Task<QJsonValue> CampaignRepository::current() { return m_client->get(QStringLiteral("/api/campaigns/current")); }

} // namespace vantra
