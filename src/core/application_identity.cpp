#include "application_identity.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QStandardPaths>

namespace vantra {

void applyApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vantra"));
    QCoreApplication::setApplicationName(applicationName());
    QCoreApplication::setApplicationVersion(applicationVersion());
    // Enough for a decoded 8K picture; a file claiming more is refused, not allocated.
    QImageReader::setAllocationLimit(256);
}

QString applicationName()
{
    return QStringLiteral("vantra-cfd");
}

QString applicationVersion()
{
    return QStringLiteral(VANTRA_VERSION);
}

QString cacheLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

} // namespace vantra
