#pragma once

#include <QString>

namespace vantra {

// Names the organisation and application, which decide where the preference
// store and the file cache live, gives the application its version, and sets
// the process-wide image decoding limit before any decoding worker runs.
void applyApplicationIdentity();

// "vantra-cfd"
QString applicationName();
// The build's version, "0.1.0"
QString applicationVersion();
// The per-user folder of what the program keeps between runs without it being a setting: the
// file cache's pictures and the list of the last campaign shown.
QString cacheLocation();

} // namespace vantra
