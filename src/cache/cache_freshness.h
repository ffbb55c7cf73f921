#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace vantra {

// The rules that decide how long a cached file is used without asking its server again, as
// pure functions of the reply's caching headers and the time (milliseconds since the epoch).

// The caching headers of one reply; a header the reply does not have is empty (or absent).
struct FreshnessHeaders
{
    QByteArray cacheControl;
    std::optional<QByteArray> expires;
    QByteArray date;
    QByteArray lastModified;
};

// When the content stops being fresh: Cache-Control first (no-cache and no-store: at once;
// max-age, capped at ten years), then Expires measured against the reply's own Date (an
// unreadable Expires counts as past), otherwise the heuristic of HTTP caches: a tenth of the
// time since Last-Modified, at most a day, and none at all without Last-Modified.
qint64 freshUntil(const FreshnessHeaders &headers, qint64 nowMs);

// Cache-Control "immutable": the content never changes, so even a reload does not ask about it
// while it is fresh.
bool isImmutable(const QByteArray &cacheControl);

bool isFresh(qint64 expiresMs, qint64 nowMs);

// A stale file is asked about with its validators; one without any is fetched whole again.
bool canRevalidate(const QByteArray &etag, const QByteArray &lastModified);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") in UTC; invalid when it cannot be read.
QDateTime httpDate(const QByteArray &value);

} // namespace vantra
