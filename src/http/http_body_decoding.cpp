#include "http_body_decoding.h"

#include "core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace vantra {

bool isJsonContentType(const QByteArray &contentType)
{
    const QByteArray mimeType = contentType.split(';').first().trimmed().toLower();
    if (mimeType == "application/json" || mimeType == "text/json")
        return true;
    const qsizetype slash = mimeType.indexOf('/');
    return slash > 0 && mimeType.mid(slash + 1).endsWith("+json");
}

QJsonValue decodeBody(const QByteArray &contentType, const QByteArray &body)
{
    if (!isJsonContentType(contentType))
        return QString::fromUtf8(body);
    if (body.isEmpty())
        return QJsonValue::Null;

    // QJsonDocument only holds arrays and objects at the top; wrapping the body
    // lets a reply that is a plain string, number or boolean decode too.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        throw DecodingError(QStringLiteral("The reply is labelled JSON but is not valid JSON (%1 at offset %2)")
                                .arg(error.error != QJsonParseError::NoError ? error.errorString()
                                                                             : QStringLiteral("more than one value"))
                                .arg(qMax(0, error.offset - 1)));
    }
    return document.array().first();
}

} // namespace vantra
