#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace vantra {

// Decodes a reply body by its Content-Type: "application/json", "text/json" or
// any "+json" subtype is parsed as UTF-8 JSON (any JSON value; an empty body is
// null) and throws DecodingError when invalid; anything else is given as UTF-8
// text with malformed sequences replaced.
QJsonValue decodeBody(const QByteArray &contentType, const QByteArray &body);

bool isJsonContentType(const QByteArray &contentType);

} // namespace vantra
