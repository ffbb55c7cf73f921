#pragma once

#include <QJsonValue>
#include <QStringList>

namespace vantra {

// The picture URLs of a campaign reply, in the order of its "media" list.
// Throws DecodingError unless the reply is an object whose "media" is a list
// of objects that each carry a text "url". Empty and repeated URLs are kept.
QStringList collectMediaUrls(const QJsonValue &reply);

} // namespace vantra
