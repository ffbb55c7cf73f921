/*
 * Keeps a campaign's URL list as a JSON array in one file and later pairs it with the files the
 * cache still stores. remember() writes the list, while keepIn(), firstStored() and showable()
 * each read it afresh, so no copy is held in memory. The array keeps the campaign's order, so its
 * first entry is the picture firstStored() looks up.
 */
#include "remembered_campaign.h"

#include "core/console.h"
#include "platform/api/file_cache.h"
#include "http/url_safety.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace vantra {
namespace {

constexpr qint64 maximumFileSize = 1024 * 1024;

// A document that is not an array gives an empty list, and an entry that is not a text gives an
// empty URL.
QStringList urlsOf(const QJsonDocument &document)
{
    QStringList urls;
    for (const QJsonValue &url : document.array())
        urls.append(url.toString());
    return urls;
}

} // namespace

RememberedCampaign::RememberedCampaign(QString path) : m_path(std::move(path)) {}

QString RememberedCampaign::fileIn(const QString &folder)
{
    return folder + QStringLiteral("/last-campaign.json");
}

void RememberedCampaign::remember(const QStringList &urls, FileCache &cache) const
{
    cache.keep(urls);
    // Until commit() succeeds, m_path still holds the earlier list; a short write ends the chain
    // before commit().
    QSaveFile file(m_path);
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(urls)).toJson(QJsonDocument::Compact);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        console::line(QStringLiteral("Cannot remember the campaign for the next start: writing %1 failed: %2")
                          .arg(m_path, file.errorString()));
}

void RememberedCampaign::keepIn(FileCache &cache) const
{
    cache.keep(urlsOf(read()));
}

void RememberedCampaign::forget() const
{
    QFile::remove(m_path);
}

QJsonDocument RememberedCampaign::read() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFileSize)
        return {};
    // Text that does not parse gives a null document too, so callers meet one kind of failure.
    return QJsonDocument::fromJson(file.readAll());
}

std::optional<CampaignPictures> RememberedCampaign::firstStored(FileCache &cache) const
{
    const QStringList urls = urlsOf(read());
    if (urls.isEmpty())
        return std::nullopt;
    const QString file = cache.storedFile(urls.first());
    if (file.isEmpty())
        return std::nullopt;
    return CampaignPictures{{urls.first()}, {{urls.first(), file}}};
}

std::optional<CampaignPictures> RememberedCampaign::showable(FileCache &cache) const
{
    // Having no file, as after forget(), is normal and ends without a console line; read() alone
    // could not tell it from a damaged one.
    if (!QFile::exists(m_path))
        return std::nullopt;
    const QJsonDocument document = read();
    if (!document.isArray()) {
        console::line(QStringLiteral("The last campaign cannot be shown: %1 cannot be read").arg(m_path));
        return std::nullopt;
    }
    CampaignPictures pictures{urlsOf(document), {}};
    if (pictures.urls.isEmpty())
        return std::nullopt;
    for (const QString &url : std::as_const(pictures.urls)) {
        const QString file = cache.storedFile(url);
        if (file.isEmpty()) {
            console::line(
                QStringLiteral("The last campaign cannot be shown: its picture %1 is no longer in the cache")
                    .arg(describeUrl(url)));
            return std::nullopt;
        }
        // A repeated URL falls on the same key: the list a, b, a keeps three URLs but two files.
        pictures.files.insert(url, file);
    }
    return pictures;
}

} // namespace vantra
