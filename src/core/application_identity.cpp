#include "application_identity.h"

#include <QCoreApplication>
#include <QImageReader>

namespace vantra {

void applyApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vantra"));
    QCoreApplication::setApplicationName(QStringLiteral("vantra-cfd"));
    // Enough for a decoded 8K picture; a file claiming more is refused, not allocated.
    QImageReader::setAllocationLimit(256);
}

} // namespace vantra
