#include "qt_display_service.h"

#include "core/errors.h"

#include <QGuiApplication>
#include <QScreen>

namespace vantra {
namespace {

DisplayInfo describe(const QScreen &screen)
{
    const QString name = QStringList{screen.manufacturer().trimmed(), screen.model().trimmed()}
                             .join(u' ')
                             .trimmed();
    const QRect available = screen.availableGeometry();
    return DisplayInfo{
        .id = screen.name(),
        .name = name.isEmpty() ? std::nullopt : std::optional<QString>(name),
        .size = QSizeF(screen.geometry().size()),
        .visiblePosition = QPointF(available.topLeft()),
        .visibleSize = QSizeF(available.size()),
        .scaleFactor = screen.devicePixelRatio(),
    };
}

} // namespace

QCoro::Task<QList<DisplayInfo>> QtDisplayService::getAllDisplays()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        throw PlatformError(QStringLiteral("Unable to get all displays."));
    QList<DisplayInfo> displays;
    displays.reserve(screens.size());
    for (const QScreen *screen : screens)
        displays.append(describe(*screen));
    co_return displays;
}

QCoro::Task<DisplayInfo> QtDisplayService::getPrimaryDisplay()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw PlatformError(QStringLiteral("Unable to get primary display."));
    co_return describe(*screen);
}

} // namespace vantra
