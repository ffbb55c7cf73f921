#pragma once

#include "campaign/remembered_campaign.h"
#include "platform/api/file_cache.h"
#include "platform/api/http_client.h"
#include "platform/api/image_view.h"
#include "support/test_http_server.h"

#include <QByteArray>
#include <QColor>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;

namespace vantra {
class CampaignLoader;
class CustomerFacingDisplay;
class PreferenceSource;
}

namespace vantra::test {

class TemporaryHome;

// A picture of one colour, encoded in `format`, served fresh for an hour with an ETag.
QByteArray encodedPicture(QColor color, const char *format = "PNG", QSize size = QSize(64, 36));
TestResponse pictureResponse(QColor color, const char *format = "PNG", QSize size = QSize(64, 36));

// {"media":[{"url":...},...]} for the given URLs.
QByteArray campaignJson(const QStringList &urls);

// Stores settings in the temporary home that lead the campaign client to 127.0.0.1:<port>; the
// next slideshow made reads them.
void pointSettingsAt(const TemporaryHome &home, quint16 port);

class Slideshow;

// The same for a slideshow that runs: its next load reads them afresh.
void pointSettingsAt(const TemporaryHome &home, quint16 port, const Slideshow &running);

// The list of the last campaign shown, in the user's cache folder, as the program keeps it.
RememberedCampaign rememberedCampaign();

// Asks every slideshow for a new load.
void requestRefresh();

// Every console line, split by kind, for as long as it exists.
class ConsoleCapture final
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    QStringList lines;
    QStringList errors;
    QStringList all() const { return lines + errors; }
    void clear()
    {
        lines.clear();
        errors.clear();
    }
};

// What the program's root hands a slideshow, made as it makes them: the file cache (a
// DiskFileCache in the user's cache folder unless given), the HTTP clients and the image views.
// A test keeps one for as long as the program's run would keep them, and makes a new one for a
// new start.
struct SlideshowParts
{
    explicit SlideshowParts(std::unique_ptr<FileCache> givenCache = nullptr);
    SlideshowParts(const SlideshowParts &) = delete;
    SlideshowParts &operator=(const SlideshowParts &) = delete;

    std::unique_ptr<FileCache> cache;
    HttpClientFactory makeClient;
    ImageViewFactory makeView;
};

// A slideshow as the program makes it, with a campaign loader of its own that reads the settings
// afresh; the display goes first, then its loader.
class Slideshow final
{
public:
    explicit Slideshow(SlideshowParts &parts);
    Slideshow(std::nullptr_t); // none: what a helper gives back when the slideshow failed its checks
    Slideshow(Slideshow &&other) noexcept;
    Slideshow &operator=(Slideshow &&other) noexcept;
    ~Slideshow();

    CustomerFacingDisplay *get() const { return m_display.get(); }
    CustomerFacingDisplay *operator->() const { return m_display.get(); }
    CustomerFacingDisplay &operator*() const { return *m_display; }
    explicit operator bool() const { return bool(m_display); }
    CampaignLoader &loader() const { return *m_loader; }
    PreferenceSource &preferences() const { return *m_preferences; }
    void reset();

private:
    std::unique_ptr<PreferenceSource> m_preferences;
    std::unique_ptr<CampaignLoader> m_loader;
    std::unique_ptr<CustomerFacingDisplay> m_display;
};

// A real slideshow window on the offscreen platform.
Slideshow makeDisplay(SlideshowParts &parts, QSize size = QSize(320, 180));

// The position of the one visible view, -1 for none, -2 for more than one.
int visibleIndex(const CustomerFacingDisplay &display);
QList<QTimer *> runningTimers(const CustomerFacingDisplay &display);

// The files in a directory with their sizes: what "nothing changed in the cache" is checked by.
QMap<QString, qint64> filesIn(const QString &directory);

// Resources of this process, read from /proc.
qint64 residentKiB();
// Files, sockets and pipes; not the wake-up descriptor each thread with an event dispatcher holds,
// which come and go with the worker pools' threads: as many as the machine has cores, each kept
// 30 s after its last job.
int openFileCount();

} // namespace vantra::test
