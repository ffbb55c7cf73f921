/*
 * Runs a CampaignLoader against scripted HTTP answers, fixed settings and a screen that records
 * what it is given, and compares the loader's reported state after successful and failing loads.
 * The settings lead to one address, and a test steers the next load by putting another answer
 * under it. A load started by attach() is awaited by polling the screen, one started by load() by
 * waiting for its task.
 */
#include "campaign/campaign_loader.h"
#include "campaign/preference_source.h"
#include "core/console.h"
#include "core/errors.h"
#include "platform/api/preference_store.h"
#include "support/campaign_fakes.h"
#include "support/fake_http_client.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace vantra;
using vantra::test::InstantFiles;
using vantra::test::RecordingScreen;

namespace {

// Tenant and domain of BakerySettings joined by a dot, with /api/campaigns/current behind. The
// scripted answers are registered under this text, so it has to change together with those
// settings.
const QString campaignUrl = QStringLiteral("https://bakery.campaigns.test/api/campaigns/current");

class BakerySettings final : public PreferenceStore
{
public:
    std::optional<QString> getString(const QString &key) const override
    {
        if (key == "domain")
            return QStringLiteral("campaigns.test");
        if (key == "tenant")
            return QStringLiteral("bakery");
        return std::nullopt;
    }
    QCoro::Task<> setString(const QString &, const QString &) override { co_return; }
};


// Keeps the order of the URLs: a and b become {"media":[{"url":a},{"url":b}]}.
QJsonValue campaignOf(const QStringList &urls)
{
    QJsonArray media;
    for (const QString &url : urls)
        media.append(QJsonObject{{"url", url}});
    return QJsonObject{{"media", media}};
}

} // namespace

// The loader's state as loads come and go: loading while one runs, the last campaign loaded whole,
// the last failure.
class TestCampaignLoader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    test::FakeHttp m_http;
    InstantFiles m_files;
    PreferenceSource m_preferences{[] { return std::make_unique<BakerySettings>(); }};
    QStringList m_lines;

    std::unique_ptr<CampaignLoader> makeLoader()
    {
        return std::make_unique<CampaignLoader>(CampaignLoader::Needs{
            .preferences = m_preferences,
            .makeClient = m_http.factory(),
            .cache = m_files,
            .remembered = RememberedCampaign(RememberedCampaign::fileIn(m_dir.path())),
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The sink refers to this object, so cleanupTestCase() takes it away before the object is
        // destroyed.
        console::setSink([this](const QString &text, bool) { m_lines << text; });
    }
    void cleanupTestCase() { console::setSink({}); }

    void stateFollowsEachLoad()
    {
        const QStringList first{"https://pictures.test/a.png", "https://pictures.test/b.png"};
        m_http.answers.insert(campaignUrl, [&] { return campaignOf(first); });
        const auto loader = makeLoader();
        QList<bool> loading; // at each change of state
        // Reads isLoading() inside the signal, so the loader must change its state before it
        // emits.
        connect(loader.get(), &CampaignLoader::stateChanged, this, [&] { loading << loader->isLoading(); });
        QVERIFY(!loader->isLoading());
        QVERIFY(loader->lastSuccess().isEmpty() && loader->lastFailure().isEmpty());

        RecordingScreen screen;
        loader->attach(screen); // its first load
        // One entry holding both URLs: the campaign is handed over whole, not picture by picture.
        QTRY_COMPARE(screen.shown, QList<QStringList>{first});
        QCOMPARE(loading, (QList<bool>{true, false}));
        QCOMPARE(loader->lastSuccess(), first);
        QCOMPARE(loader->lastFailure(), QString());

        // Throwing from the answer stands for a request that fails.
        m_http.answers.insert(campaignUrl,
                              []() -> QJsonValue { throw ConnectionError("the service is down"); });
        test::waitFor(loader->load());
        // A failed load also ends with loading false; without that step the loader would seem busy
        // for good.
        QCOMPARE(loading, (QList<bool>{true, false, true, false}));
        QCOMPARE(loader->lastSuccess(), first); // what is on show stays
        QVERIFY2(loader->lastFailure().contains("the service is down"), qPrintable(loader->lastFailure()));
        QCOMPARE(screen.shown.size(), 1);

        const QStringList second{"https://pictures.test/c.png"};
        m_http.answers.insert(campaignUrl, [&] { return campaignOf(second); });
        test::waitFor(loader->load());
        QCOMPARE(loader->lastSuccess(), second);
        // A success does not clear the last failure, so a reader cannot take a non-empty text as a
        // sign that the latest load failed.
        QVERIFY(loader->lastFailure().contains("the service is down")); // the last one there was
        QCOMPARE(screen.shown.last(), second);
        loader->detach(screen);
    }

    // Once its screen has gone, a load hands nothing over.
    void aDetachedScreenIsHandedNothing()
    {
        m_http.answers.insert(campaignUrl, [] { return campaignOf({"https://pictures.test/a.png"}); });
        const auto loader = makeLoader();
        RecordingScreen screen;
        loader->attach(screen);
        QTRY_COMPARE(screen.shown.size(), 1);
        loader->detach(screen);
        // The load still runs without a screen. Waiting for its end gives a wrong hand-over the
        // time to show up in the count.
        test::waitFor(loader->load());
        QCOMPARE(screen.shown.size(), 1);
        QVERIFY(!loader->isLoading());
    }
};

QTEST_MAIN(TestCampaignLoader)
#include "test_campaign_loader.moc"
