/*
 * Puts a picture's source into words; anything but screen counts as window rendering.
 */
#include "screen_grab.h"

namespace vantra {

QString describe(ScreenPicture::Source source)
{
    return source == ScreenPicture::Source::screen ? QStringLiteral("screen")
                                                   : QStringLiteral("window's own rendering");
}

} // namespace vantra
