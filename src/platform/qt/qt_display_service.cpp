/*
 * Turns the screens Qt knows into DisplayInfo values and passes Qt's screen signals on as
 * DisplayChange reports. Both queries build their answer anew from the current QScreen objects, so
 * no display data is held between calls. Reports take id and identity from the same sources as the
 * queries, which lets a change be matched to a display listed before. The QGuiApplication must
 * exist before the service is made, because the constructor connects to it.
 */
#include "qt_display_service.h"

#include "core/errors.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace vantra {
namespace {

// XWayland names its outputs XWAYLAND0, XWAYLAND1, … and numbers them anew whenever an output
// comes or goes; such a monitor is known by its model and its place instead.
QString identity(const QScreen &screen)
{
    // Anchored at both ends: "XWAYLAND0" matches, "DP-1" does not and gets an empty identity.
    static const QRegularExpression renumbered(QStringLiteral("^XWAYLAND[0-9]+$"));
    if (!renumbered.match(screen.name()).hasMatch())
        return {};
    const QRect geometry = screen.geometry();
    // Without a model, a 1920x1080 screen placed at 1920,0 becomes "XWAYLAND 1920x1080+1920+0".
    return QStringLiteral("%1 %2x%3+%4+%5")
        .arg(screen.model().isEmpty() ? QStringLiteral("XWAYLAND") : screen.model())
        .arg(geometry.width())
        .arg(geometry.height())
        .arg(geometry.x())
        .arg(geometry.y());
}

DisplayInfo describe(const QScreen &screen)
{
    // The outer trim drops the joining space when either part is empty; with both empty the name
    // becomes nullopt.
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
        .identity = identity(screen),
    };
}

} // namespace

QtDisplayService::QtDisplayService()
{
    auto *application = qGuiApp;
    // Makes one handler per kind of change; a null screen is reported with empty id and identity.
    const auto report = [this](DisplayChange::Kind kind) {
        return [this, kind](const QScreen *screen) {
            reportChange(DisplayChange{.kind = kind,
                                       .id = screen ? screen->name() : QString(),
                                       .identity = screen ? identity(*screen) : QString()});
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
    // No screens at all counts as a failure, so callers never get an empty list.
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
