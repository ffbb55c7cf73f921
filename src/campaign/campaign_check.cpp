#include "campaign_check.h"

#include "campaign/campaign_loader.h"
#include "campaign/media_urls.h"
#include "campaign/preference_source.h"
#include "campaign/repository/campaign_repository.h"
#include "campaign/settings.h"
#include "core/console.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "platform/api/preference_store.h"

#include <QPointer>
#include <QScopeGuard>

namespace vantra {

CampaignCheck::CampaignCheck(Needs needs, std::chrono::milliseconds minute, QObject *parent)
    : QObject(parent)
    , m_needs(std::move(needs))
    , m_minute(minute)
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_checking)
            return; // a slow answer: this turn is the one still under way
        startDetached(check());
    });
}

CampaignCheck::~CampaignCheck() = default;

int CampaignCheck::minutesFromSetting(const std::optional<QString> &stored)
{
    if (!stored)
        return defaultMinutes;
    bool isNumber = false;
    const int minutes = stored->trimmed().toInt(&isNumber);
    if (isNumber && minutes >= 0 && minutes <= maximumMinutes)
        return minutes;
    console::line(
        QStringLiteral("The setting %1 is \"%2\", not a whole number of minutes from 0 to %3: the "
                       "campaign is checked every %4 minutes.")
            .arg(minutesKey, *stored, QString::number(maximumMinutes), QString::number(defaultMinutes)));
    return defaultMinutes;
}

QCoro::Task<> CampaignCheck::start()
{
    QPointer<CampaignCheck> self(this);
    PreferenceStore *store = co_await m_needs.preferences.store();
    if (!self)
        co_return;
    m_minutes = minutesFromSetting(store->getString(minutesKey));
    if (m_minutes == 0)
        co_return;
    m_timer.start(m_minute * m_minutes);
}

QCoro::Task<> CampaignCheck::check()
{
    QPointer<CampaignCheck> self(this);
    if (m_needs.loader.isLoading()) {
        emit checked(Outcome::skipped); // the load under way brings the campaign as it is now
        co_return;
    }
    m_checking = true;
    const auto done = qScopeGuard([&] {
        if (self)
            m_checking = false;
    });
    bool changed = false;
    try {
        changed = co_await hasChanged();
    } catch (const CancelledError &) {
        throw; // the program is ending
    } catch (const Error &e) {
        if (!self)
            co_return;
        reportFailure(e.message());
        emit checked(Outcome::failed);
        co_return;
    }
    if (!self)
        co_return;
    if (m_failing) {
        m_failing = false;
        console::line(QStringLiteral("Checking the campaign works again"));
    }
    emit checked(changed ? Outcome::changed : Outcome::unchanged);
    if (changed && !m_needs.loader.isLoading())
        co_await m_needs.loader.load(FileCache::Use::Revalidated); // as "Refresh Images" does
}

// Whether the service's campaign differs from the one on show. Throws what the settings and the
// service throw.
QCoro::Task<bool> CampaignCheck::hasChanged()
{
    QPointer<CampaignCheck> self(this);
    Settings settings(m_needs.preferences);
    co_await settings.getPreferences();
    if (settings.tenant.isEmpty())
        throw InvalidArgumentError(
            QStringLiteral("the campaign service is not set up yet (tray → Settings)"));
    CampaignRepository repository(settings.scheme, settings.domain, settings.tenant, m_needs.makeClient);
    // Validators of another service ask about another campaign. (A named value: GCC 12 mishandles a
    // temporary of a conditional expression inside co_await.)
    HttpClient::Validators validators;
    if (m_validatedUrl == repository.baseUrl())
        validators = m_validators;
    const HttpClient::ConditionalReply reply = co_await repository.currentIfChanged(validators);
    if (!self)
        co_return false;
    if (!reply.notModified) {
        m_validatedList = collectMediaUrls(reply.body);
        m_validatedUrl = repository.baseUrl();
        m_validators = reply.validators;
    }
    // After a 304 the list is the one those validators came with; the load it led to may have failed.
    co_return m_validatedList != m_needs.loader.lastSuccess();
}

void CampaignCheck::reportFailure(const QString &why)
{
    if (m_failing)
        return;
    m_failing = true;
    console::error(
        QStringLiteral("Checking the campaign failed: %1; the pictures on show stay; the next check "
                       "in %2 minutes")
            .arg(why, QString::number(m_minutes)));
}

} // namespace vantra
