#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace vantra {

// Pictures to show: their URLs in the order of the campaign's "media" list, and for each the
// local file the file cache handed out.
struct CampaignPictures
{
    QStringList urls;
    QHash<QString, QString> files;
};

} // namespace vantra
