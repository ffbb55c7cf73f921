#pragma once

#include "platform/api/media_kind.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace vantra {

// A persistent cache of downloaded files keyed by URL.
class FileCache
{
public:
    // How far a stored file is trusted before the server is asked about it.
    enum class Use {
        // Any intact stored file, without asking; downloaded only when none is stored.
        Stored,
        // The stored file while it is fresh; otherwise revalidated or downloaded.
        Fresh,
        // A reload: every stored file is revalidated, except a fresh one that its server called immutable.
        Revalidated,
    };

    virtual ~FileCache() = default;

    // The local file for the URL, as `use` says. When the server cannot be reached (or answers
    // 5xx) about a stored file, that file is used, with a console line. Throws FileCacheError,
    // ConnectionError or BadResponseError when the file cannot be had.
    virtual QCoro::Task<QString> getSingleFile(const QString &url, Use use) = 0;
    QCoro::Task<QString> getSingleFile(const QString &url) { return getSingleFile(url, Use::Fresh); }

    // The intact stored file for the URL, fresh or not, without asking its server; an empty
    // string when none is stored.
    virtual QString storedFile(const QString &url) = 0;
    // The stored file turned out unusable (it does not decode): the next fetch downloads it anew.
    virtual void discard(const QString &url) = 0;
    // Whether the stored file for the URL is a video, by its content type or its first bytes. A
    // cache that keeps no content types asks the file's first bytes.
    virtual bool isVideo(const QString &url) { return isVideoFile(storedFile(url)); }
    // The URLs that a campaign still names (the one to fall back on): however long they go unused,
    // they are not evicted for age. Replaces the URLs given before; a cache that evicts nothing
    // for age ignores them.
    virtual void keep(const QStringList &urls) { Q_UNUSED(urls) }
};

} // namespace vantra
