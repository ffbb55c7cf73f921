/*
 * Copies the three connection texts between this object and the preference store, waiting for the
 * store first in both directions.
 */
#include "settings.h"

#include "platform/api/preference_store.h"
#include "campaign/preference_source.h"

namespace vantra {

QString Settings::defaultDomain() { return QStringLiteral(VANTRA_DEFAULT_DOMAIN); }

QCoro::Task<> Settings::getPreferences()
{
    const PreferenceStore *store = co_await preferences.store();
    // The fallback is the member's present value, which is the built-in default on a fresh object.
    scheme = store->getString(schemeKey).value_or(scheme);
    domain = store->getString(domainKey).value_or(domain);
    tenant = store->getString(tenantKey).value_or(tenant);
}

QCoro::Task<> Settings::setPreferences(QString scheme, QString domain, QString tenant) const
{
    // The keys are copied before the first wait: the caller may drop this object meanwhile.
    const QString schemeKey = this->schemeKey, domainKey = this->domainKey, tenantKey = this->tenantKey;
    PreferenceSource &preferences = this->preferences;
    PreferenceStore *store = co_await preferences.store();
    // A write that throws leaves the earlier ones stored: if the domain fails, the scheme is
    // already new and the tenant still old.
    co_await store->setString(schemeKey, scheme);
    co_await store->setString(domainKey, domain);
    co_await store->setString(tenantKey, tenant);
}

} // namespace vantra
