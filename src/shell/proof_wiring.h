#pragma once

#include <QCoroTask>

namespace vantra {

class MyApp;

// Puts a ProofOfDisplay on the root view, at the period of its preference: the customer monitor
// (where the operator's placement puts the window) against the slideshow's own rendering, and the
// window put back through the display manager.
QCoro::Task<> startProofOfDisplay(MyApp *root);

} // namespace vantra
