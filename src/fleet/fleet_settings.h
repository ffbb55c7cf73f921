#pragma once

#include <QString>

#include <optional>

namespace vantra {

class PreferenceStore;

// How the display reaches the chain's broker, as the preference store holds it. An empty broker
// URL means the display has no broker and the fleet link stays off. The password and the key are
// named by the paths of files that only their owner may read; their contents are never kept here.
struct FleetSettings
{
    QString brokerUrl;
    QString caFile;       // none: the system's certificate authorities
    QString username;
    QString passwordFile;
    QString certFile;
    QString keyFile;
    int keepAliveSeconds = 30;

    static FleetSettings fromPreferences(const PreferenceStore &store);
};

// The broker's address as the URL names it: mqtts://host[:8883] (TLS, also when no scheme is
// given) or mqtt://host[:1883], plain only when named so.
struct BrokerAddress
{
    QString host;
    int port = 8883;
    bool tls = true;

    QString display() const;
};

// The address, or none with the reason in plain words in *problem.
std::optional<BrokerAddress> parseBrokerUrl(const QString &url, QString *problem);

} // namespace vantra
