#pragma once

#include "platform/api/preference_store.h"

#include <QCoroTask>
#include <QString>

namespace vantra {

// Who this display is, for the status line, the metrics and the fleet's broker: a stable id
// and the name an administrator may give it.
struct DisplayIdentity
{
    QString id;   // a UUID, without braces
    QString name; // empty when none is set
};

// Reads the display's id ("displayId") and name ("displayName") from the preference store.
// The id is made once, at the first call ever, and kept in the user's own settings; one provisioned
// in the machine-wide settings (the Windows installer makes one there) is the whole PC's and wins.
// A stored id that is no UUID is reported in one console line and stands for the UUID made from
// its text, so that it stays the same from run to run and nothing is written over it. A name that
// is too long or not plain text is reported and not used. Throws what the store's write throws.
QCoro::Task<DisplayIdentity> displayIdentity(PreferenceStore &store);

inline constexpr qsizetype maximumDisplayNameLength = 64;

} // namespace vantra
