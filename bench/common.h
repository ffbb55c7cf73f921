#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <sys/types.h>

namespace vantra {
class CustomerFacingDisplay;
}

namespace vantra {
class CampaignLoader;
class FileCache;
class PreferenceSource;
} // namespace vantra

namespace vantra::bench {

// Clock shared by every process of the machine, in nanoseconds.
qint64 monotonicNs();
// Resident and peak resident memory of this process, in bytes, from /proc.
qint64 residentBytes();
qint64 peakResidentBytes();
// Lets the peak start again from the current resident size; false when the kernel refuses.
bool resetPeakResident();
// A size field of another process's /proc status ("VmRSS:", "VmHWM:") in bytes; -1 when it is gone.
qint64 processStatusBytes(pid_t pid, const char *field);
// User plus system CPU time of a process (all its threads) in nanoseconds; -1 when it is gone.
qint64 cpuTimeNs(pid_t pid);
// The CPU time a process takes over the next `seconds`, waited here; -1 when it is gone.
struct CpuUse
{
    qint64 cpuNs = -1;
    // As a share of one core, in percent.
    double percent = -1;
};
CpuUse cpuUseOver(pid_t pid, int seconds);
double median(QList<double> values);
double percentile(QList<double> values, double fraction);

// Runs the event loop until `done` holds or the time is up; says whether it held.
bool spinUntil(const std::function<bool()> &done, int timeoutMs);
// Runs the event loop for a while, so that queued work and deferred deletions settle.
void settle(int ms);

// Puts HOME and the XDG folders under `home` and applies the program's identity,
// so that its settings and picture cache live there. Call before the application object.
void useHome(const QString &home);
// Points the program's settings at the benchmark server on 127.0.0.1.
void storeServerSettings(quint16 port);
// From here on the server is reached over HTTPS: the settings and every URL say https://.
void useHttps(bool https);
// Makes the campaign service answer with these picture paths (relative to the server root).
void writeCampaign(const QString &root, quint16 port, const QStringList &paths);
QString pictureUrl(quint16 port, const QString &path);

// The result a child mode hands to the driver: one line "result {json}" on stdout.
void printResult(const QJsonObject &result);

// The slideshow screen of the program, driven the way the program drives it:
// loads go through the settings, the campaign service and the file cache, and
// a refresh is a change of the refresh notifier. Failures reported on the
// console are collected and make the waits fail.
class Slideshow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Slideshow)

public:
    Slideshow(QString root, quint16 port);
    ~Slideshow() override;

    // Creates the screen; it loads the campaign served at that moment.
    void create(bool fullScreen);
    CustomerFacingDisplay &display() { return *m_display; }

    // Serves the campaign, refreshes and waits until it is swapped in; the
    // swap's time (monotonicNs) goes to swapNs. False when it failed or timed out.
    bool reload(const QStringList &paths, int timeoutMs, qint64 *startNs = nullptr, qint64 *swapNs = nullptr);
    // Waits for the first load started by create().
    bool waitForSwap(const QStringList &paths, int timeoutMs);
    // Waits until every view holds its decoded picture.
    bool waitAllReady(int timeoutMs);
    QString failure() const { return m_errors.join(QLatin1Char('\n')); }

private:
    QStringList urls(const QStringList &paths) const;

    const QString m_root;
    const quint16 m_port;
    // Made as the program's root makes them; they go in the reverse order.
    std::unique_ptr<FileCache> m_cache;
    std::unique_ptr<PreferenceSource> m_preferences;
    std::unique_ptr<CampaignLoader> m_loader;
    std::unique_ptr<CustomerFacingDisplay> m_display;
    QStringList m_expected;
    qint64 m_swapNs = -1;
    QStringList m_errors;
};

} // namespace vantra::bench
