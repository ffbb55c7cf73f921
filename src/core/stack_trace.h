#pragma once

#include <QString>

namespace vantra {

// The calling thread's stack at this point, one frame after another separated by " | ", innermost
// first and without this function's own frame; "unavailable" where the platform gives none.
QString currentStackTrace();

} // namespace vantra
