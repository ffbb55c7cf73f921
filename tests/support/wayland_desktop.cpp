/*
 * Asks the running Wayland desktop about windows, monitors, the tray and the overview, and lets a
 * test change some of them. name() chooses the way: sway answers through swaymsg, KWin through a
 * script whose output is read back from its log, GNOME through expressions evaluated in the shell
 * over D-Bus. Answers about windows and monitors are brought to JSON and then to the same Window
 * or QRect, whatever the desktop. A query that fails gives an empty result rather than an error,
 * and waitForWindow() asks again until its condition holds or time runs out.
 */
#include "support/wayland_desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace vantra::test::waylandDesktop {
namespace {

constexpr int commandTimeoutMs = 20000;

// Runs the program and waits for it. One that cannot start, takes too long or exits with a code
// other than 0 gives no bytes, which the callers turn into an empty tree, list or image.
QByteArray output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(commandTimeoutMs) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QRect rectOf(const QJsonObject &rect)
{
    return QRect(rect[u"x"].toInt(), rect[u"y"].toInt(), rect[u"width"].toInt(), rect[u"height"].toInt());
}

// sway: its tree, from the outputs down to the windows.
std::optional<Window> swayWindow(const QJsonObject &node, qint64 pid)
{
    // Matches the types "con" and "floating_con", which leaves out outputs and workspaces. The
    // first match, depth first, is the one returned.
    if (node[u"pid"].toInteger() == pid && node[u"type"].toString().endsWith(u"con"))
        return Window{.geometry = rectOf(node[u"rect"].toObject()),
                      .fullScreen = node[u"fullscreen_mode"].toInt() != 0,
                      .inhibitsIdle = node[u"inhibit_idle"].toBool()};
    for (const char16_t *children : {u"nodes", u"floating_nodes"}) {
        for (const QJsonValue &child : node[children].toArray()) {
            if (std::optional<Window> found = swayWindow(child.toObject(), pid))
                return found;
        }
    }
    return std::nullopt;
}

// KWin answers through its scripting interface: a script loaded for one run prints what it
// finds to KWin's output, marked so that this run's lines are told apart.
QStringList kwinScript(const QString &body)
{
    // KWin reads the script by its path, so the folder has to outlast the calls below; it is
    // removed on return.
    QTemporaryDir folder;
    // Marks this run's lines and names the script for loading and unloading. The log keeps the
    // lines of earlier runs, which a fixed mark would bring back.
    const QString mark = QStringLiteral("vantra%1").arg(QRandomGenerator::global()->generate());
    QFile script(folder.filePath(QStringLiteral("probe.js")));
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // One arg() call fills in both places, so a "%1" within the body is left alone. The closing
    // 'end' tells that the script has run through, even if it found nothing.
    script.write(QStringLiteral("function say(text) { print('%1 ' + text); }\n%2\nsay('end');\n")
                     .arg(mark, body)
                     .toUtf8());
    script.close();
    const auto call = [](const QString &method, const QVariantList &arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                           QStringLiteral("org.kde.kwin.Scripting"), method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message);
    };
    call(QStringLiteral("loadScript"), {script.fileName(), mark});
    call(QStringLiteral("start"), {});
    QStringList lines;
    const QString prefix = QStringLiteral("js: ") + mark + u' ';
    // The script's output comes only through the log, which is read again every 50 ms until the
    // end line is there. If that does not come in time, the lines found so far are returned.
    for (QDeadlineTimer deadline(commandTimeoutMs); !deadline.hasExpired(); QThread::msleep(50)) {
        QFile log(qEnvironmentVariable("VANTRA_WAYLAND_LOG"));
        if (!log.open(QIODevice::ReadOnly))
            break;
        // Each pass reads the log from its beginning, so lines of the pass before would otherwise
        // be doubled.
        lines.clear();
        for (const QString &line : QString::fromUtf8(log.readAll()).split(u'\n')) {
            if (line.startsWith(prefix))
                lines << line.mid(prefix.size());
        }
        if (lines.contains(QStringLiteral("end")))
            break;
    }
    call(QStringLiteral("unloadScript"), {mark});
    // With the end line gone, an empty list is what windowOf() takes as no window.
    lines.removeAll(QStringLiteral("end"));
    return lines;
}

// Evaluates JavaScript inside GNOME Shell. Eval replies with a success flag and the result as JSON
// text; an error reply or a false flag gives a null value.
QJsonValue gnomeEval(const QString &expression)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    message.setArguments({expression});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message);
    if (reply.arguments().size() != 2 || !reply.arguments().at(0).toBool())
        return {};
    // The brackets let a bare string or boolean parse as well. An expression that itself calls
    // JSON.stringify() comes out as a string of JSON, which the callers parse a second time.
    return QJsonDocument::fromJson("[" + reply.arguments().at(1).toString().toUtf8() + "]").array().at(0);
}

QRect rectOf(const QJsonArray &values)
{
    return QRect(values.at(0).toInt(), values.at(1).toInt(), values.at(2).toInt(), values.at(3).toInt());
}

// GNOME: the monitor on the connector ("Meta-1"), empty where there is none.
QRect gnomeMonitor(const QString &connector)
{
    // An unknown connector has a negative index and gives '', which parses to an empty array and
    // so to an empty QRect.
    const QJsonValue found = gnomeEval(
        QStringLiteral("const i = imports.gi.Meta.MonitorManager.get().get_monitor_for_connector('%1'); "
                       "i < 0 ? '' : (r => JSON.stringify([r.x, r.y, r.width, r.height]))("
                       "global.display.get_monitor_geometry(i))")
            .arg(connector));
    const QJsonArray values = QJsonDocument::fromJson(found.toString().toUtf8()).array();
    return values.size() == 4 ? rectOf(values) : QRect();
}

} // namespace

QString name()
{
    return qEnvironmentVariable("VANTRA_DESKTOP");
}

bool promised()
{
    return qEnvironmentVariable("VANTRA_WAYLAND_PROMISED") == QLatin1String("1");
}

std::optional<Window> windowOf(qint64 pid)
{
    if (name() == u"sway") {
        const QJsonObject tree =
            QJsonDocument::fromJson(output("swaymsg", {"-r", "-t", "get_tree"})).object();
        return swayWindow(tree, pid);
    }
    if (name() == u"kwin") {
        // Each window of the process prints one line, such as "[0,0,1920,1080,true]"; the first
        // one counts.
        const QStringList lines = kwinScript(
            QStringLiteral(
                "const all = workspace.clientList();\n"
                "for (let i = 0; i < all.length; ++i) {\n"
                "    const w = all[i], g = w.frameGeometry;\n"
                "    if (w.pid == %1) say(JSON.stringify([g.x, g.y, g.width, g.height, w.fullScreen]));\n"
                "}")
                .arg(pid));
        if (lines.isEmpty())
            return std::nullopt;
        const QJsonArray values = QJsonDocument::fromJson(lines.constFirst().toUtf8()).array();
        // The script does not ask about idle inhibition, so that field stays at its default; only
        // sway's branch fills it.
        return Window{.geometry = rectOf(values), .fullScreen = values.at(4).toBool(), .inhibitsIdle = {}};
    }
    if (name() == u"gnome") {
        const QJsonArray values =
            QJsonDocument::fromJson(
                gnomeEval(QStringLiteral("JSON.stringify(global.get_window_actors()"
                                         ".map(a => a.meta_window).filter(w => w.get_pid() == %1)"
                                         ".map(w => { const r = w.get_frame_rect(); return "
                                         "[r.x, r.y, r.width, r.height, w.is_fullscreen()]; }))")
                              .arg(pid))
                    .toString()
                    .toUtf8())
                .array();
        if (values.isEmpty())
            return std::nullopt;
        const QJsonArray window = values.at(0).toArray();
        return Window{.geometry = rectOf(window), .fullScreen = window.at(4).toBool(), .inhibitsIdle = {}};
    }
    return std::nullopt;
}

// A full-screen window of 1920x1080 at the origin reads "1920x1080+0+0 full screen".
QString describe(const std::optional<Window> &window)
{
    if (!window)
        return QStringLiteral("no window");
    const QRect g = window->geometry;
    return QStringLiteral("%1x%2+%3+%4%5")
        .arg(g.width())
        .arg(g.height())
        .arg(g.x())
        .arg(g.y())
        .arg(window->fullScreen ? QStringLiteral(" full screen") : QString());
}

bool fullScreenOn(const std::optional<Window> &window, const QRect &output)
{
    // The full-screen state alone is not enough: the window must cover exactly this output, not
    // another one.
    return window && window->fullScreen && window->geometry == output;
}

// The window must lie wholly inside the output and have at least half its width and height: on
// 1920x1080, 960x540 or more.
bool usableNormalOn(const std::optional<Window> &window, const QRect &output)
{
    return window && !window->fullScreen && output.contains(window->geometry) &&
           window->geometry.width() >= output.width() / 2 && window->geometry.height() >= output.height() / 2;
}

bool waitForWindow(qint64 pid, const std::function<bool(const std::optional<Window> &)> &wanted,
                   QString *lastSeen)
{
    // Long enough for a compositor on a busy machine; it ends as soon as the window is as wanted.
    constexpr int compositorTimeoutMs = 30000;
    // The time is checked only between tries, so a slow query can run past the limit. lastSeen is
    // written at each try and must not be null; after a timeout it tells what was last seen.
    return QTest::qWaitFor(
        [&] {
            const std::optional<Window> seen = windowOf(pid);
            *lastSeen = describe(seen);
            return wanted(seen);
        },
        compositorTimeoutMs);
}

QList<QRect> outputs()
{
    QList<QRect> rects;
    if (name() == u"sway") {
        for (const QJsonValue &output :
             QJsonDocument::fromJson(output("swaymsg", {"-r", "-t", "get_outputs"})).array())
            rects << rectOf(output[u"rect"].toObject());
    } else if (name() == u"kwin") {
        for (const QString &line : kwinScript(QStringLiteral(
                 "for (let i = 0; i < workspace.numScreens; ++i) { const g = workspace.clientArea("
                 "KWin.ScreenArea, i, 1); say(JSON.stringify([g.x, g.y, g.width, g.height])); }")))
            rects << rectOf(QJsonDocument::fromJson(line.toUtf8()).array());
    } else if (name() == u"gnome") {
        const QJsonArray monitors =
            QJsonDocument::fromJson(
                gnomeEval(QStringLiteral("JSON.stringify([...Array(global.display.get_n_monitors()"
                                         ").keys()].map(i => { const r = global.display."
                                         "get_monitor_geometry(i); return [r.x, r.y, "
                                         "r.width, r.height]; }))"))
                    .toString()
                    .toUtf8())
                .array();
        for (const QJsonValue &monitor : monitors)
            rects << rectOf(monitor.toArray());
    }
    return rects;
}

// Without a tray watcher on the bus the reply is invalid, and the list is as empty as with no
// items.
QStringList trayItems()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments(
        {QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisteredStatusNotifierItems")});
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(message);
    return reply.isValid() ? reply.value().variant().toStringList() : QStringList();
}

// An item is listed under a bus name, so the bus is asked which process holds that name. For a
// name that has gone the reply is invalid and its value 0, which matches no real process.
bool trayHasItemOf(qint64 pid)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    for (const QString &item : trayItems()) {
        // ":1.12/StatusNotifierItem", or with "@" as GNOME's AppIndicator lists them
        const QString service = item.section(QRegularExpression(QStringLiteral("[/@]")), 0, 0);
        if (bus && bus->servicePid(service).value() == pid)
            return true;
    }
    return false;
}

// False on desktops other than GNOME, where nothing is done, and when the shell does not report
// success.
bool setTrayEnabled(bool enabled)
{
    if (name() != u"gnome")
        return false;
    const QJsonValue done =
        gnomeEval(QStringLiteral("Main.extensionManager.%1Extension('ubuntu-appindicators@ubuntu.com')")
                      .arg(enabled ? QStringLiteral("enable") : QStringLiteral("disable")));
    return done.toBool();
}

QImage grabOutput(const QString &outputName)
{
    // With "-" grim writes the PNG to standard output; if it fails, the empty bytes give a null
    // image.
    if (name() == u"sway")
        return QImage::fromData(output("grim", {"-o", outputName, "-t", "png", "-"}), "PNG");
    const QRect monitor = gnomeMonitor(outputName);
    QTemporaryDir folder;
    if (name() != u"gnome" || monitor.isEmpty() || !folder.isValid())
        return {};
    const QString file = folder.filePath(QStringLiteral("output.png"));
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("ScreenshotArea"));
    // The area is in coordinates of the whole desktop, hence the monitor's own position. The shell
    // writes the file itself, and the false turns off its flash.
    message.setArguments({monitor.x(), monitor.y(), monitor.width(), monitor.height(), false, file});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, commandTimeoutMs);
    // QImage loads the file here, before the temporary folder is removed on return.
    return reply.type() == QDBusMessage::ReplyMessage ? QImage(file) : QImage();
}

// No value means that there is no answer, on another desktop or after a failed call, which a test
// must tell apart from a closed overview.
std::optional<bool> overviewActive()
{
    if (name() != u"gnome")
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive")});
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(message);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant().toBool();
}

bool setOverviewActive(bool active)
{
    if (name() != u"gnome")
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Properties.Set expects a variant, so the bool is wrapped; a bare one would go out with the
    // wrong type.
    message.setArguments({QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive"),
                          QVariant::fromValue(QDBusVariant(active))});
    // A reply says that the shell took the call; overviewActive() tells the state.
    return QDBusConnection::sessionBus().call(message).type() == QDBusMessage::ReplyMessage;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // The desktop's tools speak Wayland, whatever platform the test runs on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A crash shows in the exit status rather than the exit code, so both are checked.
    return process.waitForFinished(commandTimeoutMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace vantra::test::waylandDesktop
