/*
 * Turns a reply's caching headers into an expiry time in milliseconds, which isFresh() later
 * compares with the clock. Returning nowMs means stale at once, because that comparison is strict.
 * Nothing here keeps state, and freshUntil() reads its dates through httpDate().
 */
#include "cache_freshness.h"

#include <QLocale>
#include <QString>

#include <algorithm>

namespace vantra {
namespace {

constexpr qint64 heuristicCapMs = 24LL * 60 * 60 * 1000;
constexpr qint64 maxAgeCapSeconds = 10LL * 365 * 24 * 60 * 60;

} // namespace

qint64 freshUntil(const FreshnessHeaders &headers, qint64 nowMs)
{
    std::optional<qint64> maxAge;
    for (const QByteArray &part : headers.cacheControl.split(',')) {
        const QByteArray directive = part.trimmed().toLower();
        if (directive == "no-cache" || directive == "no-store" || directive.startsWith("no-cache="))
            return nowMs;
        if (directive.startsWith("max-age=")) {
            bool ok = false;
            // Both max-age=60 and max-age="60" give 60. A number too large for qint64 clears ok,
            // so the directive is skipped like any unreadable one.
            const qint64 seconds = directive.mid(8).trimmed().replace('"', "").toLongLong(&ok);
            if (ok && seconds >= 0)
                maxAge = std::min(seconds, maxAgeCapSeconds);
        }
    }
    // Decided only after the loop, so that a no-cache behind a max-age still wins.
    if (maxAge)
        return nowMs + *maxAge * 1000;
    if (headers.expires) {
        const QDateTime expires = httpDate(*headers.expires);
        if (!expires.isValid())
            return nowMs;
        // Measured against the server's own Date, so that a wrong local clock does not matter.
        const QDateTime date = httpDate(headers.date);
        const qint64 base = date.isValid() ? date.toMSecsSinceEpoch() : nowMs;
        return nowMs + std::max<qint64>(0, expires.toMSecsSinceEpoch() - base);
    }
    const QDateTime lastModified = httpDate(headers.lastModified);
    if (!lastModified.isValid())
        return nowMs;
    const QDateTime date = httpDate(headers.date);
    const qint64 age = (date.isValid() ? date.toMSecsSinceEpoch() : nowMs) - lastModified.toMSecsSinceEpoch();
    // Five days since the change give 12 hours; 30 days would give three days and are cut to one.
    // A Last-Modified in the future gives a negative age, raised to 0.
    return nowMs + std::clamp<qint64>(age / 10, 0, heuristicCapMs);
}

bool isImmutable(const QByteArray &cacheControl)
{
    for (const QByteArray &part : cacheControl.split(',')) {
        if (part.trimmed().toLower() == "immutable")
            return true;
    }
    return false;
}

bool isFresh(qint64 expiresMs, qint64 nowMs)
{
    return nowMs < expiresMs;
}

bool canRevalidate(const QByteArray &etag, const QByteArray &lastModified)
{
    return !etag.isEmpty() || !lastModified.isEmpty();
}

QDateTime httpDate(const QByteArray &value)
{
    QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(value.trimmed()),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    // Relabels the parsed clock reading as UTC without shifting it; left as local time, it would
    // be off by the zone's offset.
    date.setTimeSpec(Qt::UTC);
    return date;
}

} // namespace vantra
