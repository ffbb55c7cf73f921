#pragma once

namespace vantra {

// Holds off the screen saver and the display's power saving while inhibited. What the
// platform does not offer is skipped without a word; nothing here fails.
class ScreenSaverInhibitor
{
public:
    virtual ~ScreenSaverInhibitor() = default;

    // Inhibits, or releases; a repeated request changes nothing.
    virtual void setInhibited(bool inhibited) = 0;
};

} // namespace vantra
