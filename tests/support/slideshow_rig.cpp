/*
 * Builds a slideshow from the program's own loader, cache, HTTP client and display, and supplies
 * what tests feed it and measure on it. pointSettingsAt() stores the address of a test server,
 * whose answers pictureResponse() and campaignJson() make up. SlideshowParts holds what outlasts a
 * single slideshow; Slideshow owns the preferences, the loader and the display, which refer to
 * each other in that order. The settings have to be stored before a slideshow is made, or reloaded
 * into a running one.
 */
#include "support/slideshow_rig.h"

#include "core/console.h"
#include "platform/api/image_view.h"
#include "platform/api/preference_store.h"
#include "app/application.h"
#include "cache/disk_file_cache.h"
#include "campaign/campaign_loader.h"
#include "campaign/preference_source.h"
#include "core/application_identity.h"
#include "platform/qt/qsettings_preference_store.h"
#include "platform/qt/qt_http_client.h"
#include "globals/globals.h"
#include "slideshow/customer_facing_display.h"
#include "support/temporary_home.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTimer>

namespace vantra::test {

QByteArray encodedPicture(QColor color, const char *format, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TestResponse pictureResponse(QColor color, const char *format, QSize size)
{
    // The ETag is the quoted colour name, "#ff0000" for red, so pictures of one colour share it
    // whatever their size or format.
    return {200,
            {{"Content-Type", "image/" + QByteArray(format).toLower()},
             {"Cache-Control", "max-age=3600"},
             {"ETag", '"' + color.name().toLatin1() + '"'}},
            encodedPicture(color, format, size)};
}

QByteArray campaignJson(const QStringList &urls)
{
    QByteArray media;
    // A comma goes before each entry but the first. The URLs are not escaped, so they must hold no
    // quote or backslash.
    for (const QString &url : urls)
        media += QByteArray(media.isEmpty() ? "" : ",") + "{\"url\":\"" + url.toUtf8() + "\"}";
    return "{\"name\":\"Test\",\"media\":[" + media + "]}";
}

void pointSettingsAt(const TemporaryHome &, quint16 port)
{
    QSettings file;
    // The address is split over two settings: 127 as the tenant and, for port 8080, 0.0.1:8080 as
    // the domain.
    file.setValue("scheme", "http://");
    file.setValue("tenant", "127");
    file.setValue("domain", QStringLiteral("0.0.1:%1").arg(port));
    file.sync();
}

void pointSettingsAt(const TemporaryHome &home, quint16 port, const Slideshow &running)
{
    // Stored first, as reload() is what makes the running slideshow take up the new values.
    pointSettingsAt(home, port);
    running.preferences().reload();
}

RememberedCampaign rememberedCampaign()
{
    return RememberedCampaign(RememberedCampaign::fileIn(cacheLocation()));
}

void requestRefresh()
{
    refreshNotifier().setValue(refreshNotifier().value() + 1);
}

ConsoleCapture::ConsoleCapture()
{
    // The sink holds this object's address, so the destructor has to take it out again. It sets an
    // empty sink, not the one before, so captures do not nest.
    console::setSink([this](const QString &text, bool isError) { (isError ? errors : lines).append(text); });
}

ConsoleCapture::~ConsoleCapture()
{
    console::setSink({});
}

// The cache is declared first and so initialised first; makeView is built from it.
SlideshowParts::SlideshowParts(std::unique_ptr<FileCache> givenCache)
    : cache(givenCache ? std::move(givenCache)
                       : std::make_unique<DiskFileCache>(cacheLocation() + QStringLiteral("/pictures")))
    , makeClient([](const QString &baseUrl) { return std::make_unique<QtHttpClient>(baseUrl); })
    , makeView(imageViewsOf(*cache))
{}

// Each member is built from the one before it, so their declaration order matters.
Slideshow::Slideshow(SlideshowParts &parts)
    : m_preferences(std::make_unique<PreferenceSource>([] { return QSettingsPreferenceStore::load(); }))
    , m_loader(std::make_unique<CampaignLoader>(CampaignLoader::Needs{
          .preferences = *m_preferences,
          .makeClient = parts.makeClient,
          .cache = *parts.cache,
          .remembered = rememberedCampaign(),
      }))
    , m_display(std::make_unique<CustomerFacingDisplay>(*m_loader, parts.makeView))
{}

Slideshow::Slideshow(std::nullptr_t) {}

Slideshow::Slideshow(Slideshow &&other) noexcept = default;

Slideshow &Slideshow::operator=(Slideshow &&other) noexcept
{
    // Old members must go display first. Assigning them one by one without this would destroy the
    // old preferences while the old loader still refers to them.
    reset();
    m_preferences = std::move(other.m_preferences);
    m_loader = std::move(other.m_loader);
    m_display = std::move(other.m_display);
    return *this;
}

Slideshow::~Slideshow()
{
    reset();
}

void Slideshow::reset()
{
    m_display.reset();
    m_loader.reset();
    m_preferences.reset();
}

Slideshow makeDisplay(SlideshowParts &parts, QSize size)
{
    Slideshow display(parts);
    display->resize(size);
    display->show();
    return display;
}

int visibleIndex(const CustomerFacingDisplay &display)
{
    int visible = -1;
    for (int i = 0; i < display.imageViews().size(); ++i) {
        if (display.imageViews()[i]->isVisible()) {
            // A second visible view settles the answer, so the rest need no look.
            if (visible != -1)
                return -2;
            visible = i;
        }
    }
    return visible;
}

QList<QTimer *> runningTimers(const CustomerFacingDisplay &display)
{
    QList<QTimer *> timers;
    // Direct children only: timers inside the child widgets are not counted.
    for (QTimer *timer : display.findChildren<QTimer *>(Qt::FindDirectChildrenOnly)) {
        if (timer->isActive())
            timers.append(timer);
    }
    return timers;
}

QMap<QString, qint64> filesIn(const QString &directory)
{
    QMap<QString, qint64> files;
    // Hidden files count too, subdirectories do not; a missing directory gives an empty map.
    for (const QFileInfo &info : QDir(directory).entryInfoList(QDir::Files | QDir::Hidden))
        files.insert(info.fileName(), info.size());
    return files;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   51200 kB" loses its 6-character label and the blanks, and its
        // first word gives 51200.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

int openFileCount()
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    int count = 0;
    // QDir::System is needed for sockets and pipes, whose links lead to no existing path.
    for (const QString &name :
         descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        // symLinkTarget() makes a relative target absolute, putting the folder before
        // "anon_inode:[eventfd]", hence the comparison of the end only.
        const QString target = QFile::symLinkTarget(descriptors.filePath(name));
        count += target.endsWith(QLatin1String("anon_inode:[eventfd]")) ? 0 : 1;
    }
    return count;
}

} // namespace vantra::test
