#pragma once

// What the tests of a display that keeps showing share: a plain picture server, a cache with a
// short transfer timeout, the checks of what is on show.
#include "platform/api/image_view.h"
#include "cache/disk_file_cache.h"
#include "platform/api/preference_store.h"
#include "campaign/campaign_loader.h"
#include "core/application_identity.h"
#include "slideshow/customer_facing_display.h"
#include "campaign/remembered_campaign.h"
#include "support/fake_http_client.h"
#include "support/slideshow_rig.h"
#include "support/file_cache_call.h"
#include "support/read_only_directory.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <optional>

namespace vantra::test {

// As a plain web server sends a file: validators, no lifetime, modified ten days ago.
inline TestResponse plainPicture(QColor color, const QByteArray &etag)
{
    return {200,
            {{"Content-Type", "image/png"},
             {"ETag", etag},
             {"Last-Modified", httpDate(QDateTime::currentDateTimeUtc().addDays(-10))}},
            encodedPicture(color)};
}

inline bool allReady(const CustomerFacingDisplay &display, int count)
{
    if (display.imageViews().size() != count)
        return false;
    for (ImageView *view : display.imageViews()) {
        if (view->status() != ImageView::Status::Ready)
            return false;
    }
    return true;
}

inline QColor centreColour(ImageView *view)
{
    const QImage shot = view->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// What the console says after every failed load: what failed, then what the display does.
inline const QString picturesOnShowStay = QStringLiteral("; the pictures on show stay");
inline const QString nothingShown =
    QStringLiteral("; nothing is shown until \"Refresh Images\" or the next start loads the campaign");

// Moves the last use of every picture in the cache `days` back, as a display switched off that long
// (or a clock that jumped) leaves them.
inline void ageCacheRecords(const QString &directory, int days)
{
    const qint64 then = QDateTime::currentDateTimeUtc().addDays(-days).toMSecsSinceEpoch();
    for (const QString &name : QDir(directory).entryList({"*.meta"}, QDir::Files)) {
        QFile file(directory + '/' + name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        record.insert("lastUsed", then);
        QVERIFY(file.resize(0));
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
    }
}

class KeepsShowingFixture : public QObject
{
protected:
    TemporaryHome m_home;

    std::unique_ptr<test::SlideshowParts> m_parts = std::make_unique<test::SlideshowParts>();
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<ConsoleCapture> m_console;

    QString url(const char *path) const { return m_server->url(QString::fromLatin1(path)); }
    QString picturesDir() const { return m_home.cacheDir() + "/pictures"; }
    // A held reply waits for m_server->letGoHeld().
    void serveCampaign(const QStringList &urls, bool held = false)
    {
        TestResponse response = TestResponse::json(campaignJson(urls));
        response.held = held;
        m_server->route("/api/campaigns/current", response);
    }
    QString listLine(const QStringList &urls) const { return '[' + urls.join(", ") + ']'; }
    // The campaign a start with the service down would show, as written beside the cache.
    QStringList rememberedUrls() const
    {
        QFile file(m_home.cacheDir() + "/last-campaign.json");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList urls;
        for (const QJsonValue &url : QJsonDocument::fromJson(file.readAll()).array())
            urls.append(url.toString());
        return urls;
    }

    // A screen rotating a and b, both decoded.
    test::Slideshow showTwoPictures()
    {
        serveCampaign({url("/a.png"), url("/b.png")});
        auto display = makeDisplay(*m_parts);
        if (!QTest::qWaitFor([&] { return allReady(*display, 2); }, 10'000))
            return nullptr;
        return display;
    }

    // The positions shown, one per tick, until `count` changes have been seen or time is up.
    static QList<qint64> watchRotation(const CustomerFacingDisplay &display, int count)
    {
        QList<qint64> seen{display.state().currentIndex};
        (void)QTest::qWaitFor(
            [&] {
                if (display.state().currentIndex != seen.last())
                    seen.append(display.state().currentIndex);
                return seen.size() > count;
            },
            5000);
        return seen;
    }

    // A fresh cache, server and remembered campaign for each case.
    void setUpCase()
    {
        QDir(picturesDir()).removeRecursively();
        test::rememberedCampaign().forget();
        m_server = std::make_unique<TestHttpServer>();
        m_server->route("/a.png", plainPicture(Qt::red, "\"a1\""));
        m_server->route("/b.png", plainPicture(Qt::green, "\"b1\""));
        pointSettingsAt(m_home, m_server->port());
        auto cache = std::make_unique<DiskFileCache>(picturesDir());
        cache->setTransferTimeout(std::chrono::seconds(1));
        m_parts = std::make_unique<test::SlideshowParts>(std::move(cache));
        m_console = std::make_unique<ConsoleCapture>();
    }
};

} // namespace vantra::test
