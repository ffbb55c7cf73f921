/*
 * Turns the decoded campaign reply into the list of its picture URLs, checking its shape from the
 * outside in; the first thing that does not fit throws, so a caller gets the whole list or none of
 * it.
 */
#include "media_urls.h"

#include "core/errors.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vantra {

QStringList collectMediaUrls(const QJsonValue &reply)
{
    // toObject() gives an empty object for a reply of another kind, so this lookup may come before
    // the check.
    const QJsonValue media = reply.toObject().value(QLatin1String("media"));
    if (!reply.isObject() || !media.isArray())
        throw DecodingError(QStringLiteral("The campaign reply has no \"media\" list"));

    const QJsonArray entries = media.toArray();
    // Refused whole rather than cut short: the shop sees its campaign as it was made or not at all,
    // and the pictures on show stay.
    if (entries.size() > maximumPicturesPerCampaign) {
        throw DecodingError(
            QStringLiteral("The campaign lists %1 pictures, more than the %2 that one campaign may have")
                .arg(entries.size())
                .arg(maximumPicturesPerCampaign));
    }
    QStringList urls;
    urls.reserve(entries.size());
    // The messages count from 0: a fault in the second entry is reported as entry 1.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        if (!entry.isObject())
            throw DecodingError(QStringLiteral("Media entry %1 of the campaign is not an object").arg(i));
        const QJsonValue url = entry.toObject().value(QLatin1String("url"));
        // Only a missing key is undefined; a null "url" is there and fails the next check instead.
        if (url.isUndefined())
            throw DecodingError(QStringLiteral("Media entry %1 of the campaign has no \"url\"").arg(i));
        if (!url.isString())
            throw DecodingError(
                QStringLiteral("The \"url\" of media entry %1 of the campaign is not a text").arg(i));
        urls.append(url.toString());
    }
    return urls;
}

} // namespace vantra
