#pragma once

#include "campaign/remembered_campaign.h"
#include "core/console.h"
#include "slideshow/customer_facing_display.h"
#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTest>

#include <chrono>
#include <memory>

namespace vantra::test {

// What the slideshow's tests share: a home, the slideshow's parts, a campaign service with three
// pictures, a broken one and a missing one, and the console's lines as they come.
class SlideshowFixture : public QObject
{
protected:
    TemporaryHome m_home;

    std::unique_ptr<SlideshowParts> m_parts = std::make_unique<SlideshowParts>();
    std::unique_ptr<TestHttpServer> m_server;
    QStringList m_lines;
    QStringList m_errors;
    QList<QByteArray> m_answeredAtFirstError;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_lineTimes; // when each line was first printed

    QString url(const char *name) const { return m_server->url(QString::fromLatin1(name)); }

    void serveCampaign(const QStringList &urls, int delayMs = 0)
    {
        TestResponse response = TestResponse::json(campaignJson(urls));
        response.delayMs = delayMs;
        m_server->route("/api/campaigns/current", response);
    }

    // Waits until the next successful load has printed its list.
    void waitForListLine(const QString &line) { QTRY_VERIFY_WITH_TIMEOUT(m_lines.contains(line), 10000); }

    // For initTestCase.
    void listenToTheConsole()
    {
        console::setSink([this](const QString &text, bool isError) {
            if (isError && m_errors.isEmpty())
                m_answeredAtFirstError = m_server->answered();
            (isError ? m_errors : m_lines).append(text);
            if (!m_lineTimes.contains(text))
                m_lineTimes.insert(text, m_clock.elapsed());
        });
        m_clock.start();
    }

    // For init.
    void serveThePictures()
    {
        using namespace std::chrono_literals;
        m_server = std::make_unique<TestHttpServer>();
        m_server->route("/a.png", pictureResponse(Qt::red));
        m_server->route("/b.png", pictureResponse(Qt::green));
        m_server->route("/c.png", pictureResponse(Qt::blue));
        m_server->route("/broken.png", {200, {{"Content-Type", "image/png"}}, "this is not a picture"});
        m_server->route("/missing.png", {404, {}, "gone"});

        pointSettingsAt(m_home, m_server->port()); // a new run reads the file again
        rememberedCampaign().forget();
        CustomerFacingDisplay::setRotationPeriod(200ms);
        m_lines.clear();
        m_errors.clear();
    }
};

} // namespace vantra::test
