#pragma once

#include <chrono>
#include <memory>

class QRect;
class QWidget;

namespace vantra {

class DisplayManager;
class MyApp;
class ProofOfDisplay;
class ScreenGrab;
class WindowService;

// The customer monitor while the operator's placement is there; otherwise wherever the window is.
QRect customerArea(const DisplayManager &manager, const QWidget &window);

// Puts a ProofOfDisplay on the root view, looking every `period`: the customer monitor, through
// `screen`, against the slideshow's own rendering, and the window put back through the display
// manager. It lives as long as the root view.
ProofOfDisplay *startProofOfDisplay(MyApp &root, DisplayManager &manager, WindowService &window,
                                    std::unique_ptr<ScreenGrab> screen, std::chrono::milliseconds period);

} // namespace vantra
