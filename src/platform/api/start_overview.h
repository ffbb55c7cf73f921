#pragma once

namespace vantra {

// The overview of windows that a desktop opens over every monitor at its start (GNOME Shell's
// Activities), and keeps open until somebody leaves it: at a login, which is when the display
// starts, the customer would see it in place of the slideshow.
class StartOverview
{
public:
    virtual ~StartOverview() = default;

    // Leaves the overview of the desktop's start: the one open now, or the first to open a little
    // later (the desktop's start may come after the program's). Once a run; an overview that opens
    // after that is the operator's and stays. A desktop without one is left as it is, without a word.
    virtual void leave() = 0;
};

} // namespace vantra
