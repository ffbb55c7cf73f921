#include "qt_display_service.h"

#include "core/errors.h"

#include <QGuiApplication>
#include <QScreen>

namespace vantra {
namespace {

DisplayInfo describe(const QScreen &screen)
{
    const QString name =
        QStringList{screen.manufacturer().trimmed(), screen.model().trimmed()}.join(u' ').trimmed();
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

QtDisplayService::QtDisplayService()
{
    auto *application = qGuiApp;
    const auto report = [this](DisplayChange::Kind kind) {
        return [this, kind](const QScreen *screen) {
            reportChange(DisplayChange{.kind = kind, .id = screen ? screen->name() : QString()});
        };
    };
    QObject::connect(application, &QGuiApplication::screenAdded, &m_connections,
                     report(DisplayChange::Kind::added));
    QObject::connect(application, &QGuiApplication::screenRemoved, &m_connections,
                     report(DisplayChange::Kind::removed));
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, &m_connections,
                     report(DisplayChange::Kind::primaryChanged));
}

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
