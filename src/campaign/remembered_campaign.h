#pragma once

#include "campaign_pictures.h"

#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantra {

class FileCache;

// The picture URLs of the campaign last swapped in, kept in a file beside the file cache (which
// keeps their pictures, however long they go unused), so that a start while the campaign service
// cannot be reached still has something to show. The file is written whole or not at all; a
// failed write or an unreadable file is a console line, never a failure of the load.
class RememberedCampaign final
{
public:
    explicit RememberedCampaign(QString path);
    // Where the list is kept in a folder: beside the program's file cache, in the user's cache folder.
    static QString fileIn(const QString &folder);

    // Writes the list, and has the cache keep its pictures however long they go unused.
    void remember(const QStringList &urls, FileCache &cache) const;
    // Has the cache keep the remembered pictures; at start, before its first clean-up.
    void keepIn(FileCache &cache) const;
    void forget() const;
    // The remembered pictures with their files when every one is stored in the cache; otherwise
    // none, with a console line naming a picture that is missing.
    std::optional<CampaignPictures> showable(FileCache &cache) const;
    // The first remembered picture with its stored file, when the cache has it: what a start whose
    // campaign has not changed shows first. None, and no console line, otherwise.
    std::optional<CampaignPictures> firstStored(FileCache &cache) const;

private:
    // Null when the file is missing or cannot be read.
    QJsonDocument read() const;

    QString m_path;
};

} // namespace vantra
