#pragma once

#include "campaign/campaign_pictures.h"
#include "campaign/campaign_screen.h"
#include "platform/api/file_cache.h"

#include <QList>
#include <QStringList>

namespace vantra::test {

// Every picture is in at once, as its URL.
class InstantFiles final : public FileCache
{
public:
    using FileCache::getSingleFile;
    QCoro::Task<QString> getSingleFile(const QString &url, Use) override { co_return url; }
    QString storedFile(const QString &) override { return {}; }
    void discard(const QString &) override {}
};

// Records the campaigns handed over: a swap is a new entry.
class RecordingScreen final : public CampaignScreen
{
public:
    QList<QStringList> shown;

    bool showsCampaign() const override { return !shown.isEmpty(); }
    void firstPictureIn(quint64, const QString &, const QString &) override {}
    QCoro::Task<> prepareToShow(const CampaignPictures &) override { co_return; }
    void showPictures(const CampaignPictures &pictures) override { shown.append(pictures.urls); }
    void letGo(quint64) override {}
};

} // namespace vantra::test
