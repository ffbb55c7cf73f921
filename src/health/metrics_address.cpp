/*
 * Reads the metrics setting into an address and port, and writes them back as text. Text that
 * cannot be used never stops the caller: parse() then returns the defaults with the reason in
 * problem.
 */
#include "metrics_address.h"

namespace vantra {

MetricsAddress MetricsAddress::parse(const QString &setting)
{
    const QString text = setting.trimmed();
    MetricsAddress parsed;
    if (text.isEmpty())
        return parsed;
    if (text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
        parsed.off = true;
        return parsed;
    }
    // Starts from a fresh MetricsAddress, so nothing already read into parsed, such as a good host
    // before a bad port, gets into the fallback.
    const auto unusable = [&text](const QString &why) {
        MetricsAddress fallback;
        fallback.problem =
            QStringLiteral("The metrics address \"%1\" cannot be used: %2; /metrics is served on %3.")
                .arg(text, why, fallback.toString());
        return fallback;
    };
    // The last colon parts host and port, as IPv6 has colons of its own: "[::1]:9733" gives
    // "[::1]" and "9733".
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0)
        return unusable(QStringLiteral("it has no port (write address:port, or off)"));
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return unusable(QStringLiteral("an IPv6 address goes in brackets, [::1]:9733"));
    // Host names are not looked up, so "localhost:9733" is refused.
    if (!parsed.address.setAddress(host))
        return unusable(QStringLiteral("\"%1\" is no IP address").arg(host));
    bool isNumber = false;
    // Read as uint so that 65536 is still seen as too large before the cast to quint16.
    const uint port = text.mid(colon + 1).toUInt(&isNumber);
    if (!isNumber || port == 0 || port > 65535)
        return unusable(QStringLiteral("the port must be a number from 1 to 65535"));
    parsed.port = static_cast<quint16>(port);
    return parsed;
}

QString MetricsAddress::toString() const
{
    if (off)
        return QStringLiteral("off");
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address.toString() + u']'
                             : address.toString();
    return host + u':' + QString::number(port);
}

} // namespace vantra
