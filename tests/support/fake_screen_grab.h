#pragma once

#include "platform/api/screen_grab.h"

#include <QList>

namespace vantra::test {

// Shows the test's pictures as the monitor's, one a grab; the last one stays. Counts the grabs.
class FakeScreenGrab final : public ScreenGrab
{
public:
    QList<QImage> pictures;
    ScreenPicture::Source source = ScreenPicture::Source::screen;
    int grabs = 0;
    QRect lastArea;

    ScreenPicture grab(QRect area) override
    {
        lastArea = area;
        const QImage image = pictures.isEmpty()    ? QImage()
                             : pictures.size() > 1 ? pictures.takeFirst()
                                                   : pictures.first();
        ++grabs;
        return {.image = image, .source = source};
    }
};

} // namespace vantra::test
