#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace vantra {

// What a monitor area shows, as the platform lets a program see it.
struct ScreenPicture
{
    enum class Source { screen, windowRendering };

    // Null when the platform gave nothing.
    QImage image;
    Source source = Source::screen;
};

// "screen" or "window's own rendering": where a picture of the monitor came from, for a reader.
QString describe(ScreenPicture::Source source);

// Reads the pixels of an area of the desktop: what the monitor really shows, windows of other
// programs included. Where the platform lets no program read the screen (Wayland) it gives the
// window's own rendering instead, and says so in the source. Runs on the UI thread.
class ScreenGrab
{
public:
    virtual ~ScreenGrab() = default;

    // The area in the coordinates top-level windows are placed in.
    virtual ScreenPicture grab(QRect area) = 0;
};

} // namespace vantra
