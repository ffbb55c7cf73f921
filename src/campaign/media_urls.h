#pragma once

#include <QJsonValue>
#include <QStringList>

namespace vantra {

// Every picture of the campaign on show is held decoded at the window's size (about 8 MB at
// 1920×1080, 33 MB at 3840×2160), so the length of a campaign is what bounds the memory taken.
inline constexpr qsizetype maximumPicturesPerCampaign = 100;

// The picture URLs of a campaign reply, in the order of its "media" list.
// Throws DecodingError unless the reply is an object whose "media" is a list
// of at most maximumPicturesPerCampaign objects that each carry a text "url".
// Empty and repeated URLs are kept.
QStringList collectMediaUrls(const QJsonValue &reply);

} // namespace vantra
