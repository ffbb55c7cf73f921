#include "display_manager.h"

#include "core/console.h"
#include "core/stack_trace.h"
#include "platform/api/display_service.h"
#include "platform/api/window_service.h"

#include <QLocale>
#include <QStringList>

#include <exception>

namespace vantra {
namespace {

QString number(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n'))
        text += QStringLiteral(".0");
    return text;
}

QString describe(QSizeF size)
{
    return QStringLiteral("Size(%1, %2)").arg(number(size.width()), number(size.height()));
}

QString describe(QPointF point)
{
    return QStringLiteral("Offset(%1, %2)").arg(number(point.x()), number(point.y()));
}

QString describe(double value)
{
    return number(value);
}

QString describe(const QString &text)
{
    return text;
}

template <typename T> QString describe(const std::optional<T> &value)
{
    return value ? describe(*value) : QStringLiteral("null");
}

QString errorText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

DisplayManager::DisplayManager(DisplayService &displays, WindowService &window)
    : m_displays(displays)
    , m_window(window)
{
    console::line(QStringLiteral("DisplayManager instance created!"));
}

DisplayManager::~DisplayManager()
{
    if (s_instance == this)
        s_instance = nullptr;
}

DisplayManager &DisplayManager::instance()
{
    Q_ASSERT(s_instance);
    return *s_instance;
}

QCoro::Task<> DisplayManager::initialize()
{
    if (initialized)
        co_return;
    co_await getAllDisplays();
    co_await getPrimaryDisplay();
    co_await getSecondaryDisplay();
    initialized = true;
}

QCoro::Task<> DisplayManager::getAllDisplays()
{
    displays = co_await m_displays.getAllDisplays();
    console::line(QStringLiteral("Detected %1 display(s):").arg(displays.size()));
    for (qsizetype i = 0; i < displays.size(); ++i) {
        const DisplayInfo &display = displays.at(i);
        console::line(QStringLiteral("  Display %1:").arg(i));
        console::line(QStringLiteral("    ID: %1").arg(display.id));
        console::line(QStringLiteral("    Name: %1").arg(describe(display.name)));
        console::line(QStringLiteral("    Size: %1").arg(describe(display.size)));
        console::line(QStringLiteral("    Scale Factor: %1").arg(describe(display.scaleFactor)));
        console::line(QStringLiteral("    Visible Position: %1").arg(describe(display.visiblePosition)));
        console::line(QStringLiteral("    Visible Size: %1").arg(describe(display.visibleSize)));
    }
}

QCoro::Task<> DisplayManager::getPrimaryDisplay()
{
    primaryDisplay = co_await m_displays.getPrimaryDisplay();
}

QCoro::Task<> DisplayManager::getSecondaryDisplay()
{
    co_await getAllDisplays();
    if (displays.size() < 2) {
        console::line(QStringLiteral("Only one display (or none) detected."));
        co_return;
    }
    for (const DisplayInfo &display : std::as_const(displays)) {
        if (!primaryDisplay || !display.isSameMonitor(*primaryDisplay)) {
            secondaryDisplay = display;
            co_return;
        }
    }
}

QCoro::Task<> DisplayManager::moveTo(const DisplayInfo &display)
{
    if (!display.visiblePosition)
        co_return;
    // Copied before the wait: the record may be gone by the time the window service answers.
    const std::optional<QString> name = display.name;
    try {
        co_await m_window.setPosition(*display.visiblePosition);
    } catch (...) {
        console::line(QStringLiteral("Error moving window to %1 screen: %2")
                          .arg(describe(name), errorText(std::current_exception())));
        // Where the error was caught: the frames that threw are gone once the coroutine has unwound.
        console::line(QStringLiteral("Stack trace: %1").arg(currentStackTrace()));
    }
}

QCoro::Task<> DisplayManager::moveToSecondaryDisplay()
{
    placement = Placement::secondary;
    co_await initialize();
    if (!secondaryDisplay) {
        console::line(QStringLiteral("Secondary display not identified or not enough displays."));
        co_return;
    }
    const DisplayInfo target = *secondaryDisplay;
    windowDisplay = target.stableId();
    co_await moveTo(target);
    co_await setFullScreen(true);
}

QCoro::Task<> DisplayManager::moveToPrimaryDisplay()
{
    placement = Placement::primary;
    co_await initialize();
    if (!primaryDisplay) {
        console::line(QStringLiteral("Primary display not identified or not enough displays."));
        co_return;
    }
    const DisplayInfo target = *primaryDisplay;
    windowDisplay = target.stableId();
    co_await setFullScreen(false);
    co_await moveTo(target);
}

void DisplayManager::forgetDisplays()
{
    initialized = false;
    primaryDisplay.reset();
    secondaryDisplay.reset();
}

QCoro::Task<> DisplayManager::leaveLostDisplay()
{
    const DisplayInfo primary = co_await m_displays.getPrimaryDisplay();
    windowDisplay = primary.stableId();
    co_await setFullScreen(false);
    co_await moveTo(primary);
}

QCoro::Task<> DisplayManager::toggleFullScreen()
{
    WindowService &window = m_window;
    const bool fullScreen = co_await window.isFullScreen();
    co_await window.setFullScreen(!fullScreen);
}

QCoro::Task<> DisplayManager::setFullScreen(bool fullScreen)
{
    co_await m_window.setFullScreen(fullScreen);
}

} // namespace vantra
