/*
 * Turns a campaign reply into its list of URLs, all or nothing: the first malformed entry throws,
 * and the URLs gathered before it are dropped.
 */
#include "media_urls.h"

#include "core/errors.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vantra {

QStringList collectMediaUrls(const QJsonValue &reply)
{
    // For a reply that is not an object, toObject() gives an empty one, so the lookup yields
    // undefined and the check below throws.
    const QJsonValue media = reply.toObject().value(QLatin1String("media"));
    if (!reply.isObject() || !media.isArray())
        throw DecodingError(QStringLiteral("The campaign reply has no \"media\" list"));

    const QJsonArray entries = media.toArray();
    QStringList urls;
    urls.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        if (!entry.isObject())
            throw DecodingError(QStringLiteral("Media entry %1 of the campaign is not an object").arg(i));
        const QJsonValue url = entry.toObject().value(QLatin1String("url"));
        // Only a missing key reads as undefined; a JSON null passes here and fails the text check
        // below.
        if (url.isUndefined())
            throw DecodingError(QStringLiteral("Media entry %1 of the campaign has no \"url\"").arg(i));
        if (!url.isString())
            throw DecodingError(QStringLiteral("The \"url\" of media entry %1 of the campaign is not a text").arg(i));
        urls.append(url.toString());
    }
    return urls;
}

} // namespace vantra
