#pragma once

#include <QByteArray>

namespace vantra {

class DisplayHealth;

// The health as Prometheus' text format (version 0.0.4): vantra_cfd_* and the process_* figures.
// Label values are the display's id and name, the version and fixed words: no URL, no secret.
QByteArray metricsText(const DisplayHealth &health);

} // namespace vantra
