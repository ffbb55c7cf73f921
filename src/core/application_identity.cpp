#include "application_identity.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QStandardPaths>

namespace vantra {

void applyApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vantra"));
    QCoreApplication::setApplicationName(QStringLiteral("vantra-cfd"));
    // Enough for a decoded 8K picture; a file claiming more is refused, not allocated.
    QImageReader::setAllocationLimit(256);
}

QString cacheLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

} // namespace vantra
