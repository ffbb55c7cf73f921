/*
 * Supplies what the measuring runs share: process figures from /proc, statistics, waits on the
 * event loop, settings and campaign, and the Slideshow driver. useHome and, if wanted, useHttps
 * come first, because settings and URLs take their scheme from one process-wide flag. Slideshow
 * builds loader and display, changes the refresh notifier to start a reload, and stamps the swap
 * in the display's own signal, so that polling does not blur it. Console errors gather in one list
 * that makes its waits fail.
 */
#include "common.h"

#include "app/application.h"
#include "cache/disk_file_cache.h"
#include "campaign/campaign_loader.h"
#include "campaign/preference_source.h"
#include "campaign/remembered_campaign.h"
#include "core/application_identity.h"
#include "core/console.h"
#include "platform/api/image_view.h"
#include "globals/globals.h"
#include "platform/qt/qsettings_preference_store.h"
#include "platform/qt/qt_http_client.h"
#include "slideshow/customer_facing_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace vantra::bench {
namespace {

// Turns the kB figure of a status line into bytes: `VmRSS: 1234 kB` gives 1234 × 1024 = 1,263,616.
// The colon added to the key keeps longer field names with the same start from matching. A missing
// file or field gives -1.
qint64 statusField(const char *name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

// Unlike statusField, this expects the colon to be in `field` already. A process that has no such
// line, such as a zombie, also gives -1.
qint64 processStatusBytes(pid_t pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).simplified().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

qint64 residentBytes()
{
    return statusField("VmRSS");
}
qint64 peakResidentBytes()
{
    return statusField("VmHWM");
}

bool resetPeakResident()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// Blocks the calling thread, so its events wait. The share is taken over the time really elapsed:
// 1.5 s of CPU in 2 s gives 75, and a process busy on several cores can pass 100.
CpuUse cpuUseOver(pid_t pid, int seconds)
{
    const qint64 before = cpuTimeNs(pid);
    const qint64 from = monotonicNs();
    QThread::sleep(seconds);
    const qint64 after = cpuTimeNs(pid);
    if (before < 0 || after < 0)
        return {};
    return {after - before, double(after - before) / double(monotonicNs() - from) * 100};
}

qint64 cpuTimeNs(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // The command name may hold spaces; the fields after it are fixed.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the cut the state letter is index 0, which puts utime and stime at 11 and 12.
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong(); // utime, stime
    // Multiplies before the integer division to keep fractions of a second: 250 ticks at 100 per
    // second are 2,500,000,000 ns.
    return ticks * 1'000'000'000 / sysconf(_SC_CLK_TCK);
}

double median(QList<double> values)
{
    return percentile(std::move(values), 0.5);
}

double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    // Nearest rank: the smallest value that at least `fraction` of the values do not exceed.
    const auto rank = qsizetype(std::ceil(fraction * double(values.size())));
    // The rank counts from 1: of 5 values, 0.5 gives ceil(2.5) = 3 and so index 2; of 4 it gives
    // the lower middle value, without averaging. The clamp lets a fraction of 0 return the
    // smallest.
    return values[std::clamp<qsizetype>(rank - 1, 0, values.size() - 1)];
}

// Tests at once, then every 5 ms while events run. The test after the loop decides the answer, so
// a condition that comes true right at the deadline still counts.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // Objects waiting on deleteLater are destroyed explicitly, so that their memory does not count
    // in a reading taken next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void useHome(const QString &home)
{
    QDir().mkpath(home);
    qputenv("HOME", home.toUtf8());
    // Where set, the XDG variables win over HOME, so values inherited from the session would lead
    // outside `home`.
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    applyApplicationIdentity();
}

namespace {
bool httpsOrigin = false;
} // namespace

void useHttps(bool https)
{
    httpsOrigin = https;
}

void storeServerSettings(quint16 port)
{
    QSettings settings;
    settings.setValue(QStringLiteral("scheme"), httpsOrigin ? QStringLiteral("https://") : QStringLiteral("http://"));
    settings.setValue(QStringLiteral("tenant"), QStringLiteral("127"));
    settings.setValue(QStringLiteral("domain"), QStringLiteral("0.0.1:%1").arg(port));
    settings.sync();
}

// `path` starts with a slash. Slideshow compares these strings exactly, so the campaign and the
// expected list both have to be built here.
QString pictureUrl(quint16 port, const QString &path)
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(httpsOrigin ? "https" : "http").arg(port).arg(path);
}

void writeCampaign(const QString &root, quint16 port, const QStringList &paths)
{
    QJsonArray media;
    for (const QString &path : paths)
        media.append(QJsonObject{{QStringLiteral("url"), pictureUrl(port, path)}});
    const QJsonObject campaign{{QStringLiteral("name"), QStringLiteral("Benchmark")},
                               {QStringLiteral("media"), media}};
    QDir().mkpath(root + QStringLiteral("/api/campaigns"));
    // QSaveFile renames a finished temporary file into place, so a request during the write does
    // not get half a campaign.
    QSaveFile file(root + QStringLiteral("/api/campaigns/current"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(campaign).toJson()) < 0 ||
        !file.commit())
        qFatal("cannot write the campaign under %s", qPrintable(root));
}

void printResult(const QJsonObject &result)
{
    std::printf("result %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

Slideshow::Slideshow(QString root, quint16 port) : m_root(std::move(root)), m_port(port)
{
    // Ordinary messages that something cannot be shown count as errors too. The list is not
    // emptied, so after one failure the later waits fail as well.
    console::setSink([this](const QString &text, bool isError) {
        if (isError || text.contains(QLatin1String("cannot be shown")))
            m_errors.append(text);
    });
}

Slideshow::~Slideshow()
{
    // Users go before what they were built on: the display before the loader, the loader before
    // preferences and cache. The sink captures this object, so it is cleared last and still takes
    // messages printed during the teardown.
    m_display.reset();
    m_loader.reset();
    m_preferences.reset();
    m_cache.reset();
    console::setSink({});
}

void Slideshow::create(bool fullScreen)
{
    m_display.reset();
    m_loader.reset();
    if (!m_cache) {
        m_cache = std::make_unique<DiskFileCache>(cacheLocation() + QStringLiteral("/pictures"));
        m_preferences = std::make_unique<PreferenceSource>([] { return QSettingsPreferenceStore::load(); });
    }
    m_loader = std::make_unique<CampaignLoader>(CampaignLoader::Needs{
        .preferences = *m_preferences,
        .makeClient = [](const QString &baseUrl) { return std::make_unique<QtHttpClient>(baseUrl); },
        .cache = *m_cache,
        .remembered = RememberedCampaign(RememberedCampaign::fileIn(cacheLocation())),
    });
    m_display = std::make_unique<CustomerFacingDisplay>(*m_loader, imageViewsOf(*m_cache));
    connect(m_display.get(), &CustomerFacingDisplay::viewRebuilt, this, [this] {
        // A rebuild counts only if it shows the expected URLs with a view for each, and only the
        // first one is stamped until reload clears the time.
        if (m_swapNs < 0 && m_display->state().imageUrls == m_expected &&
            m_display->imageViews().size() == m_expected.size())
            m_swapNs = monotonicNs();
    });
    if (fullScreen) {
        QScreen *screen = QGuiApplication::primaryScreen();
        m_display->setWindowFlag(Qt::FramelessWindowHint);
        m_display->setGeometry(screen->geometry());
        m_display->showFullScreen();
    } else {
        m_display->resize(1920, 1080);
        m_display->show();
    }
}

QStringList Slideshow::urls(const QStringList &paths) const
{
    QStringList result;
    for (const QString &path : paths)
        result.append(pictureUrl(m_port, path));
    return result;
}

bool Slideshow::waitForSwap(const QStringList &paths, int timeoutMs)
{
    m_expected = urls(paths);
    // The load may have ended before this call set the expected list. An empty campaign is left
    // out because a screen that has not loaded yet can look the same; for it only the signal
    // counts.
    if (m_display->state().imageUrls == m_expected && m_swapNs < 0 && !m_expected.isEmpty())
        m_swapNs = monotonicNs();
    return spinUntil([this] { return m_swapNs >= 0 || !m_errors.isEmpty(); }, timeoutMs) &&
           m_errors.isEmpty();
}

bool Slideshow::reload(const QStringList &paths, int timeoutMs, qint64 *startNs, qint64 *swapNs)
{
    writeCampaign(m_root, m_port, paths);
    m_expected = urls(paths);
    // Cleared before the notifier changes, or a swap that happens during setValue would be erased.
    m_swapNs = -1;
    const qint64 start = monotonicNs();
    refreshNotifier().setValue(refreshNotifier().value() + 1);
    const bool swapped =
        spinUntil([this] { return m_swapNs >= 0 || !m_errors.isEmpty(); }, timeoutMs) && m_errors.isEmpty();
    if (startNs)
        *startNs = start;
    if (swapNs)
        *swapNs = m_swapNs;
    return swapped;
}

bool Slideshow::waitAllReady(int timeoutMs)
{
    return spinUntil(
               [this] {
                   // An error ends the wait early, and the check after spinUntil then makes the
                   // result false.
                   if (!m_errors.isEmpty())
                       return true;
                   const QList<ImageView *> &views = m_display->imageViews();
                   return std::all_of(views.begin(), views.end(), [](const ImageView *view) {
                       return view->status() == ImageView::Status::Ready;
                   });
               },
               timeoutMs) &&
           m_errors.isEmpty();
}

} // namespace vantra::bench
