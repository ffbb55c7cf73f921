#include "fleet/fleet_settings.h"

#include "platform/api/preference_store.h"

#include <QUrl>

namespace vantra {

FleetSettings FleetSettings::fromPreferences(const PreferenceStore &store)
{
    const auto text = [&](const char *key) { return store.getString(QString::fromLatin1(key)).value_or(QString()).trimmed(); };
    FleetSettings settings;
    settings.brokerUrl = text("mqtt_broker_url");
    settings.caFile = text("mqtt_ca_file");
    settings.username = text("mqtt_username");
    settings.passwordFile = text("mqtt_password_file");
    settings.certFile = text("mqtt_cert_file");
    settings.keyFile = text("mqtt_key_file");
    return settings;
}

QString BrokerAddress::display() const
{
    return QStringLiteral("%1://%2:%3").arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), host).arg(port);
}

std::optional<BrokerAddress> parseBrokerUrl(const QString &url, QString *problem)
{
    const QString trimmed = url.trimmed();
    // A bare "host" or "host:port" is read as TLS: plain MQTT must be asked for by name.
    const QUrl parsed(trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("mqtts://") + trimmed);
    BrokerAddress address;
    if (parsed.scheme() == QStringLiteral("mqtt")) {
        address.tls = false;
        address.port = 1883;
    } else if (parsed.scheme() != QStringLiteral("mqtts")) {
        *problem = QStringLiteral("the broker URL \"%1\" is neither mqtts:// nor mqtt://").arg(trimmed);
        return std::nullopt;
    }
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        *problem = QStringLiteral("the broker URL \"%1\" names no host").arg(trimmed);
        return std::nullopt;
    }
    address.host = parsed.host();
    address.port = parsed.port(address.port);
    return address;
}

} // namespace vantra
