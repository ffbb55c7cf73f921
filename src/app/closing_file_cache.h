#pragma once

#include "platform/api/file_cache.h"

#include <memory>

namespace vantra {

// The file cache the program's loads and views are handed: the one it is made with until the
// program ends, then none, so that nothing starts a new download while the views live on.
class ClosingFileCache final : public FileCache
{
public:
    explicit ClosingFileCache(std::unique_ptr<FileCache> cache);
    ~ClosingFileCache() override;

    // Drops the cache: its downloads under way end, with their partial files.
    void close();

    QCoro::Task<QString> getSingleFile(const QString &url, Use use) override;
    using FileCache::getSingleFile;
    QString storedFile(const QString &url) override;
    void discard(const QString &url) override;
    bool isVideo(const QString &url) override;
    void keep(const QStringList &urls) override;

private:
    std::unique_ptr<FileCache> m_cache;
};

} // namespace vantra
