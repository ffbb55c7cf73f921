#pragma once

#include "campaign/campaign_pictures.h"

#include <QCoroTask>

namespace vantra {

// What the campaign loader hands its pictures to: the screen that shows them. Loads are told
// apart by their number, in the order they started.
class CampaignScreen
{
public:
    virtual ~CampaignScreen() = default;

    // Whether any pictures are on show.
    virtual bool showsCampaign() const = 0;
    // The first picture of a load is in while the others still come: it may get ready ahead. Told
    // first of the picture the load guesses it will show first, then of the campaign's own.
    virtual void firstPictureIn(quint64 load, const QString &url, const QString &file) = 0;
    // Gets a finished campaign ready before it is shown, within a bounded time.
    virtual QCoro::Task<> prepareToShow(const CampaignPictures &pictures) = 0;
    // Shows these pictures in their order from the first one on, in place of those on show.
    virtual void showPictures(const CampaignPictures &pictures) = 0;
    // The load has ended: what was got ready ahead for it and not shown goes.
    virtual void letGo(quint64 load) = 0;
};

} // namespace vantra
