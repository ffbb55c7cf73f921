#pragma once

#include <QCoroTask>
#include <QString>

namespace vantra {

class PreferenceSource;

// The three connection settings of the campaign service with their built-in
// defaults, read from and written to the per-user preference store. Made for
// one use: every load reads the store afresh. Both operations throw
// PreferenceStoreError when the store fails.
struct Settings
{
    explicit Settings(PreferenceSource &preferences) : preferences(preferences) {}

    // The domain of the campaign service this build is made for (a build setting).
    static QString defaultDomain();

    QString scheme = QStringLiteral("https://");
    QString domain = defaultDomain();
    QString tenant;
    const QString schemeKey = QStringLiteral("scheme");
    const QString domainKey = QStringLiteral("domain");
    const QString tenantKey = QStringLiteral("tenant");
    PreferenceSource &preferences;

    // Overwrites scheme, domain and tenant with the stored texts; a key with no
    // entry keeps its default, a stored empty text replaces it.
    QCoro::Task<> getPreferences();
    // Stores the three texts unchanged, one key after another; leaves this object as it is.
    QCoro::Task<> setPreferences(QString scheme, QString domain, QString tenant) const;
};

} // namespace vantra
