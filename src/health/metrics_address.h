#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

namespace vantra {

// Where /metrics is served: the setting's text read, or the reason it cannot be used.
struct MetricsAddress
{
    // The program's own default, in the range exporters use; the setting picks another where it clashes.
    static constexpr quint16 defaultPort = 9733;

    bool off = false;
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = defaultPort;
    QString problem; // empty when the text was usable

    // "" (the default, 127.0.0.1:9733), "off", "<IPv4>:<port>" or "[<IPv6>]:<port>". An unusable
    // text gives the default with the problem in plain words.
    static MetricsAddress parse(const QString &text);
    QString toString() const;
};

} // namespace vantra
