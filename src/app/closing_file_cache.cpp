/*
 * Forwards each call to the wrapped cache while there is one; after close() the same calls get a
 * refusal, an empty answer or no effect.
 */
#include "closing_file_cache.h"

#include "core/errors.h"

namespace vantra {
namespace {

QCoro::Task<QString> refused()
{
    // The co_return below, though never reached, makes this a coroutine, so the error surfaces
    // where the task is awaited and not at the call.
    throw CancelledError(QStringLiteral("Not downloading: the program is ending."));
    co_return QString();
}

} // namespace

ClosingFileCache::ClosingFileCache(std::unique_ptr<FileCache> cache) : m_cache(std::move(cache)) {}

ClosingFileCache::~ClosingFileCache() = default;

void ClosingFileCache::close()
{
    m_cache.reset();
}

QCoro::Task<QString> ClosingFileCache::getSingleFile(const QString &url, Use use)
{
    return m_cache ? m_cache->getSingleFile(url, use) : refused();
}

QString ClosingFileCache::storedFile(const QString &url)
{
    return m_cache ? m_cache->storedFile(url) : QString();
}

void ClosingFileCache::discard(const QString &url)
{
    if (m_cache)
        m_cache->discard(url);
}

bool ClosingFileCache::isVideo(const QString &url)
{
    return m_cache ? m_cache->isVideo(url) : FileCache::isVideo(url);
}

void ClosingFileCache::keep(const QStringList &urls)
{
    if (m_cache)
        m_cache->keep(urls);
}

} // namespace vantra
