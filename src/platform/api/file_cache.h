#pragma once

#include <QCoroTask>
#include <QString>

namespace vantra {

// A persistent cache of downloaded files keyed by URL.
class FileCache
{
public:
    virtual ~FileCache() = default;

    // The local file for the URL: the cached one while it is fresh, otherwise
    // the URL is downloaded (or revalidated) first. Throws FileCacheError,
    // ConnectionError or BadResponseError when the file cannot be had.
    virtual QCoro::Task<QString> getSingleFile(const QString &url) = 0;
};

} // namespace vantra
