#include "campaign/campaign_check.h"
#include "campaign/campaign_loader.h"
#include "campaign/preference_source.h"
#include "core/console.h"
#include "core/detached_task.h"
#include "platform/api/preference_store.h"
#include "platform/qt/qt_http_client.h"
#include "support/campaign_fakes.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace vantra;
using vantra::test::InstantFiles;
using vantra::test::RecordingScreen;
using vantra::test::TestHttpServer;
using vantra::test::TestRequest;
using vantra::test::TestResponse;

namespace {

using Outcome = CampaignCheck::Outcome;

const QByteArray campaignPath = "/api/campaigns/current";
// Checks come this often for a setting of 1 minute.
constexpr std::chrono::milliseconds shortMinute{20};

// The settings in memory: the test server is 127.0.0.1:<port>; as tenant "127" and domain
// "0.0.1:<port>" the repository's own joining rule leads to it.
class MemorySettings final : public PreferenceStore
{
public:
    // Public so that a test can change a setting directly after the store has been handed over.
    QHash<QString, QString> values;

    std::optional<QString> getString(const QString &key) const override
    {
        // A missing key must stay different from an empty value: the check takes its default
        // silently for the one and complains about the other.
        if (!values.contains(key))
            return std::nullopt;
        return values.value(key);
    }
    QCoro::Task<> setString(const QString &key, const QString &value) override
    {
        // The coroutine never suspends, so the value is stored by the time the call returns and
        // the two references are not used later.
        values.insert(key, value);
        co_return;
    }
};


// Builds the service's reply by hand: the URLs a and b give {"media":[{"url":"a"},{"url":"b"}]},
// and an empty list gives {"media":[]}. Nothing is escaped, so a URL must not contain quotation
// marks or backslashes.
QByteArray campaignOf(const QStringList &urls)
{
    QByteArray media;
    for (const QString &url : urls)
        media += (media.isEmpty() ? "" : ",") + ("{\"url\":\"" + url.toUtf8() + "\"}");
    return "{\"media\":[" + media + "]}";
}

// How the service tells the version of its reply, if at all.
enum class Validator { none, etag, lastModified };

// The campaign as a service with that validator serves it: a request that names the version on
// offer gets 304 and no body.
TestHttpServer::Handler serviceOf(const QStringList *urls, const QByteArray *version, Validator validator)
{
    // The capture copies the pointers and not what they point to. A test that assigns to its list
    // or version thus changes the next reply, and both must live as long as requests can arrive.
    return [=](const TestRequest &request) {
        if (validator == Validator::lastModified && request.headers.value("if-modified-since") == *version)
            return TestResponse{304, {}, {}};
        // Without a validator the full list is sent each time, and the check can find a change
        // only by comparing the URLs.
        TestResponse response = TestResponse::json(campaignOf(*urls));
        if (validator == Validator::etag) // the test server answers a matching If-None-Match itself
            response.headers.append({"ETag", *version});
        if (validator == Validator::lastModified)
            response.headers.append({"Last-Modified", *version});
        return response;
    };
}

} // namespace

// Qt Test passes data columns around as QVariant, which needs these types declared to the
// meta-object system.
Q_DECLARE_METATYPE(Validator)
Q_DECLARE_METATYPE(std::optional<QString>)

// The campaign checked again now and then: unchanged, nothing happens; changed, it is loaded and
// swapped in; a failing check leaves what is on show and says so once.
class TestCampaignCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestHttpServer *m_server = nullptr;
    // Not owned: it points into the store that m_preferences took over, and is valid only until
    // m_preferences is reset.
    MemorySettings *m_settings = nullptr;
    std::unique_ptr<PreferenceSource> m_preferences;
    InstantFiles m_files;
    // Both the loader and the check are given *m_preferences, and the check is also given
    // *m_loader, so cleanup() takes them down in the reverse order.
    std::unique_ptr<CampaignLoader> m_loader;
    std::unique_ptr<CampaignCheck> m_check;
    RecordingScreen m_screen;
    // What the console printed since the last clear(), filled by the sink set in initTestCase().
    QStringList m_lines;
    int m_downloadsBefore = 0; // the campaign's, by the loader before the checks

    HttpClientFactory qtClients() const
    {
        return [](const QString &baseUrl) { return std::make_unique<QtHttpClient>(baseUrl); };
    }

    // A loader with `urls` on show and a check that checks every short minute, not started.
    void setUp(const TestHttpServer::Handler &service, const QString &minutes = QStringLiteral("1"))
    {
        // The route has to exist before the loader is attached, since attaching the screen starts
        // the first load.
        m_server->route(campaignPath, service);
        m_loader = std::make_unique<CampaignLoader>(CampaignLoader::Needs{
            .preferences = *m_preferences,
            .makeClient = qtClients(),
            .cache = m_files,
            .remembered = RememberedCampaign(RememberedCampaign::fileIn(m_dir.path())),
        });
        // Stored before the check is built and started, so that start() finds the value this test
        // wants.
        m_settings->values.insert(CampaignCheck::minutesKey, minutes);
        m_check = std::make_unique<CampaignCheck>(CampaignCheck::Needs{.preferences = *m_preferences,
                                                                       .makeClient = qtClients(),
                                                                       .loader = *m_loader},
                                                  shortMinute);
        m_loader->attach(m_screen);
        // The pictures can be on show before the load has quite ended, so both are waited for. A
        // check that met the rest of this load would be skipped.
        QTRY_COMPARE(m_screen.shown.size(), 1);
        QTRY_VERIFY(!m_loader->isLoading());
        // From here on the requests, the download base and the console lines belong to the checks
        // alone, without those of the first load.
        m_server->clearRequests();
        m_downloadsBefore = m_server->downloads(campaignPath);
        m_lines.clear();
    }

    // Waits until the check has had `count` outcomes of that kind.
    static bool waitForOutcomes(QSignalSpy &spy, Outcome outcome, int count)
    {
        // Counts from the start of the spy, earlier outcomes included. To wait for new ones, a
        // caller clears the spy first.
        const auto seen = [&] {
            return int(std::count_if(spy.cbegin(), spy.cend(), [outcome](const QList<QVariant> &arguments) {
                return arguments.at(0).value<Outcome>() == outcome;
            }));
        };
        // A wait ends early when a signal arrives, so outcomes of another kind use up waits too.
        // With no signal at all, 100 waits of 200 ms give up after 20 seconds.
        for (int waits = 0; seen() < count && waits < 100; ++waits)
            spy.wait(200);
        return seen() >= count;
    }

    int linesWith(const QString &text) const
    {
        return int(std::count_if(m_lines.cbegin(), m_lines.cend(),
                                 [&text](const QString &line) { return line.contains(text); }));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        console::setSink([this](const QString &text, bool) { m_lines << text; });
    }
    // The sink captured this object, so it is taken away before the object is gone.
    void cleanupTestCase() { console::setSink({}); }

    void init()
    {
        m_server = new TestHttpServer(this);
        auto settings = std::make_unique<MemorySettings>();
        // The tenant, a dot and the domain join to the server's own address, which changes with
        // the port from test to test.
        settings->values = {{"scheme", "http://"},
                            {"domain", QStringLiteral("0.0.1:%1").arg(m_server->port())},
                            {"tenant", "127"}};
        // Taken before ownership moves on, as `settings` is empty afterwards.
        m_settings = settings.get();
        // The factory moves the store out of a local variable, so it can deliver it once and only
        // while init() is running.
        m_preferences = std::make_unique<PreferenceSource>(
            [&settings]() -> std::unique_ptr<PreferenceStore> { return std::move(settings); });
        test::waitFor(m_preferences->store()); // loaded now, while `settings` still holds it
        // The screen is a member that outlives a single test, and setUp() counts on starting from
        // nothing shown.
        m_screen.shown.clear();
    }
    void cleanup()
    {
        // The check goes first, since it works with the loader and the preferences; the loader
        // lets go of the screen before it is destroyed.
        m_check.reset();
        // The tests of minutesFromSetting() never call setUp(), so there may be no loader.
        if (m_loader)
            m_loader->detach(m_screen);
        m_loader.reset();
        m_preferences.reset();
        delete m_server;
    }

    void anUnchangedCampaignLoadsNothing_data()
    {
        QTest::addColumn<Validator>("validator");
        QTest::addColumn<QByteArray>("conditionalHeader");
        QTest::newRow("the list compared") << Validator::none << QByteArray();
        QTest::newRow("ETag") << Validator::etag << QByteArray("if-none-match");
        QTest::newRow("Last-Modified") << Validator::lastModified << QByteArray("if-modified-since");
    }
    void anUnchangedCampaignLoadsNothing()
    {
        QFETCH(Validator, validator);
        QFETCH(QByteArray, conditionalHeader);
        const QStringList urls{"https://pictures.test/a.png", "https://pictures.test/b.png"};
        const QByteArray version = validator == Validator::etag ? "\"v1\"" : "Sat, 02 Jan 2027 10:00:00 GMT";
        setUp(serviceOf(&urls, &version, validator));
        QSignalSpy loads(m_loader.get(), &CampaignLoader::stateChanged);
        QSignalSpy checks(m_check.get(), &CampaignCheck::checked);

        test::waitFor(m_check->start());
        // Three outcomes give at least two checks after the first, which are the ones that can
        // send a validator.
        QVERIFY(waitForOutcomes(checks, Outcome::unchanged, 3));
        for (const QList<QVariant> &arguments : checks)
            QCOMPARE(arguments.at(0).value<Outcome>(), Outcome::unchanged);
        QCOMPARE(loads.count(), 0);         // no load
        QCOMPARE(m_screen.shown.size(), 1); // no swap: the rotation goes on
        if (validator == Validator::none)
            return;
        const QList<TestRequest> requests = m_server->requests();
        // The validator of the loader's own reply is not passed on to the check, so its first
        // request is a plain one.
        QVERIFY(!requests.first().headers.contains(conditionalHeader)); // nothing to ask with yet
        for (qsizetype i = 1; i < requests.size(); ++i)
            QCOMPARE(requests.at(i).headers.value(conditionalHeader), version);
        // The first check downloads the list in full, which adds one to what the loader had
        // fetched.
        QCOMPARE(m_server->downloads(campaignPath), m_downloadsBefore + 1); // the others were answered 304
    }

    void aChangedCampaignIsSwappedIn_data()
    {
        QTest::addColumn<Validator>("validator");
        QTest::newRow("the list compared") << Validator::none;
        QTest::newRow("ETag") << Validator::etag;
    }
    void aChangedCampaignIsSwappedIn()
    {
        QFETCH(Validator, validator);
        QStringList urls{"https://pictures.test/a.png"};
        QByteArray version = "\"v1\"";
        setUp(serviceOf(&urls, &version, validator));
        QSignalSpy checks(m_check.get(), &CampaignCheck::checked);
        test::waitFor(m_check->start());
        // After two checks the old version is known, so the change below is found against a
        // remembered state and not on a first look.
        QVERIFY(waitForOutcomes(checks, Outcome::unchanged, 2));

        const QStringList next{"https://pictures.test/b.png", "https://pictures.test/c.png"};
        // The list and its version change with no event loop in between. For the row without a
        // validator the version is simply not sent.
        urls = next;
        version = "\"v2\"";
        QVERIFY(waitForOutcomes(checks, Outcome::changed, 1));
        // The outcome can be reported before the load it sets off has finished, so the screen is
        // waited for.
        QTRY_COMPARE(m_screen.shown.size(), 2);
        QCOMPARE(m_screen.shown.last(), next);
        // Old unchanged outcomes would satisfy the next wait at once; clearing leaves only checks
        // made after the swap.
        checks.clear();
        QVERIFY(waitForOutcomes(checks, Outcome::unchanged, 2)); // and the new one stays
        QCOMPARE(m_screen.shown.size(), 2);
    }

    void aFailingCheckSaysSoOnce_data()
    {
        QTest::addColumn<TestResponse>("failure");
        QTest::addColumn<QString>("why");
        // The three rows fail at different depths: the status, the JSON syntax, and valid JSON
        // whose media is a number instead of a list. The second column is a word the message must
        // contain.
        QTest::newRow("status 503") << TestResponse::json("{}", 503) << QStringLiteral("503");
        QTest::newRow("not JSON") << TestResponse::json("{\"media\": [") << QStringLiteral("JSON");
        QTest::newRow("no media list") << TestResponse::json("{\"media\": 5}") << QStringLiteral("media");
    }
    void aFailingCheckSaysSoOnce()
    {
        QFETCH(TestResponse, failure);
        QFETCH(QString, why);
        const QStringList urls{"https://pictures.test/a.png"};
        // The first load in setUp() must succeed, so the server starts failing only after it.
        bool failing = false;
        setUp([&](const TestRequest &) { return failing ? failure : TestResponse::json(campaignOf(urls)); });
        QSignalSpy checks(m_check.get(), &CampaignCheck::checked);

        failing = true;
        test::waitFor(m_check->start());
        QVERIFY(waitForOutcomes(checks, Outcome::failed, 3));
        // Three failures in a row give one line, so a long outage does not fill the console.
        QCOMPARE(linesWith(QStringLiteral("Checking the campaign failed")), 1);
        QVERIFY2(m_lines.first().contains(why), qPrintable(m_lines.first()));
        QVERIFY2(m_lines.first().contains(QStringLiteral("the pictures on show stay")),
                 qPrintable(m_lines.first()));
        QCOMPARE(m_screen.shown.size(), 1);

        failing = false;
        QVERIFY(waitForOutcomes(checks, Outcome::unchanged, 2));
        QCOMPARE(linesWith(QStringLiteral("Checking the campaign works again")), 1);
        QCOMPARE(linesWith(QStringLiteral("Checking the campaign failed")), 1);
        // Exactly two lines for the whole episode: one when it broke and one when it worked again.
        QCOMPARE(m_lines.size(), 2);
        QCOMPARE(m_screen.shown.size(), 1);
    }

    // The load under way brings the campaign as it is: no check beside it.
    void aCheckDuringALoadIsSkipped()
    {
        const QStringList urls{"https://pictures.test/a.png"};
        bool hold = false;
        setUp([&](const TestRequest &) {
            TestResponse response = TestResponse::json(campaignOf(urls));
            // A held reply is kept back until letGoHeld(), which keeps the load under way for as
            // long as the test needs.
            response.held = hold;
            return response;
        });
        QSignalSpy checks(m_check.get(), &CampaignCheck::checked);
        hold = true;
        // Started without waiting, because the load cannot end while its reply is held and a wait
        // here would never return.
        startDetached(m_loader->load(FileCache::Use::Revalidated));
        // Only once the request has arrived is the load certainly under way; a check started
        // earlier might not meet it.
        QTRY_COMPARE(m_server->requestCount(campaignPath), 1); // and held
        QVERIFY(m_loader->isLoading());
        test::waitFor(m_check->start());
        QVERIFY(waitForOutcomes(checks, Outcome::skipped, 2));
        QCOMPARE(m_server->requestCount(campaignPath), 1); // the load's only
        // Cleared before the held reply is let go, so that the next checks are answered at once.
        hold = false;
        m_server->letGoHeld();
        QVERIFY(waitForOutcomes(checks, Outcome::unchanged, 1));
    }

    void aSettingOfZeroTurnsChecksOff()
    {
        const QStringList urls{"https://pictures.test/a.png"};
        const QByteArray version;
        // No validator is in use, so the empty version is never sent.
        setUp(serviceOf(&urls, &version, Validator::none), QStringLiteral("0"));
        test::waitFor(m_check->start());
        // Zero is a valid choice and not a mistake: start() returns with nothing running and
        // prints nothing.
        QVERIFY(!m_check->isRunning());
        QVERIFY(m_lines.isEmpty());
    }

    void theSettingIsReadOrSaidToBeBad_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("isBad");
        // A missing setting means 10 minutes without a word, while the empty text in the last row
        // also gives 10 but is reported as bad.
        QTest::newRow("none") << std::optional<QString>() << 10 << false;
        QTest::newRow("0") << std::optional<QString>("0") << 0 << false;
        QTest::newRow("5 with spaces") << std::optional<QString>(" 5 ") << 5 << false;
        QTest::newRow("a day") << std::optional<QString>("1440") << 1440 << false;
        // Values from 0 to 1440 are taken. One minute more falls back to 10 and is not cut down to
        // 1440.
        QTest::newRow("more than a day") << std::optional<QString>("1441") << 10 << true;
        QTest::newRow("negative") << std::optional<QString>("-1") << 10 << true;
        QTest::newRow("a fraction") << std::optional<QString>("2.5") << 10 << true;
        QTest::newRow("a word") << std::optional<QString>("often") << 10 << true;
        QTest::newRow("empty") << std::optional<QString>("") << 10 << true;
    }
    void theSettingIsReadOrSaidToBeBad()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(int, minutes);
        QFETCH(bool, isBad);
        // init() does not clear the lines, so those of an earlier row would be counted here.
        m_lines.clear();
        QCOMPARE(CampaignCheck::minutesFromSetting(stored), minutes);
        QCOMPARE(m_lines.size(), isBad ? 1 : 0);
        if (isBad) {
            // The message names the key and quotes the value as it was stored. Rows marked bad
            // have a value, so `stored` can be dereferenced.
            QVERIFY2(m_lines.first().contains(CampaignCheck::minutesKey) &&
                         m_lines.first().contains(u'"' + *stored + u'"'),
                     qPrintable(m_lines.first()));
        }
    }

    // A bad setting leaves the checks on, at the default interval.
    void aBadSettingKeepsTheChecksOn()
    {
        const QStringList urls{"https://pictures.test/a.png"};
        const QByteArray version;
        setUp(serviceOf(&urls, &version, Validator::none), QStringLiteral("often"));
        test::waitFor(m_check->start());
        QVERIFY(m_check->isRunning());
        // setUp() cleared the lines at its end, so this one complaint comes from start().
        QCOMPARE(linesWith(CampaignCheck::minutesKey), 1);
    }
};

QTEST_MAIN(TestCampaignCheck)
#include "test_campaign_check.moc"
