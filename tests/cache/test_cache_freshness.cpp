#include "cache/cache_freshness.h"

#include <QLocale>
#include <QTest>

#include <optional>

using namespace vantra;

namespace {

constexpr qint64 second = 1000;
constexpr qint64 day = 24 * 60 * 60 * second;
// Sun, 06 Nov 1994 08:49:37 GMT
constexpr qint64 serverDate = 784111777 * second;
// Far from the server's date: a local clock that is off must not matter.
constexpr qint64 now = serverDate + 1000 * day;

} // namespace

class TestCacheFreshness : public QObject
{
    Q_OBJECT

private slots:
    void freshUntil_data()
    {
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<std::optional<QByteArray>>("expires");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<qint64>("freshFor");

        const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
        const QByteArray tenDaysBefore = "Thu, 27 Oct 1994 08:49:37 GMT";
        const QByteArray yearBefore = "Sat, 06 Nov 1993 08:49:37 GMT";
        const std::optional<QByteArray> none;
        QTest::newRow("no headers: stale at once")
            << QByteArray() << none << QByteArray() << QByteArray() << qint64(0);
        QTest::newRow("validators only: a tenth of the age")
            << QByteArray() << none << date << tenDaysBefore << day;
        QTest::newRow("modified a year ago: a day at most")
            << QByteArray() << none << date << yearBefore << day;
        QTest::newRow("modified after its Date: stale")
            << QByteArray() << none << yearBefore << date << qint64(0);
        QTest::newRow("Last-Modified unreadable: stale")
            << QByteArray() << none << date << QByteArray("yesterday") << qint64(0);
        QTest::newRow("max-age wins over Last-Modified")
            << QByteArray("max-age=60") << none << date << tenDaysBefore << 60 * second;
        QTest::newRow("immutable alone: heuristic")
            << QByteArray("immutable") << none << date << tenDaysBefore << day;
        QTest::newRow("max-age") << QByteArray("public, max-age=60") << none << date << QByteArray()
                                 << 60 * second;
        QTest::newRow("max-age quoted, upper case")
            << QByteArray("MAX-AGE=\"60\"") << none << date << QByteArray() << 60 * second;
        QTest::newRow("max-age zero") << QByteArray("max-age=0") << none << date << QByteArray() << qint64(0);
        QTest::newRow("max-age capped at ten years")
            << QByteArray("max-age=999999999999") << none << date << QByteArray() << 10 * 365 * day;
        QTest::newRow("max-age unreadable: heuristic")
            << QByteArray("max-age=soon") << none << date << tenDaysBefore << day;
        QTest::newRow("no-cache wins over max-age")
            << QByteArray("max-age=60, no-cache") << none << date << QByteArray() << qint64(0);
        QTest::newRow("no-store") << QByteArray("no-store") << none << date << QByteArray() << qint64(0);
        QTest::newRow("no-cache with fields")
            << QByteArray("no-cache=\"Set-Cookie\"") << none << date << QByteArray() << qint64(0);
        QTest::newRow("max-age wins over Expires")
            << QByteArray("max-age=60") << std::optional<QByteArray>("Sun, 13 Nov 1994 08:49:37 GMT") << date
            << QByteArray() << 60 * second;
        QTest::newRow("Expires against the server's Date")
            << QByteArray() << std::optional<QByteArray>("Mon, 07 Nov 1994 08:49:37 GMT") << date
            << QByteArray() << day;
        QTest::newRow("Expires before Date: stale")
            << QByteArray() << std::optional<QByteArray>("Sat, 05 Nov 1994 08:49:37 GMT") << date
            << QByteArray() << qint64(0);
        QTest::newRow("Expires unreadable: stale")
            << QByteArray() << std::optional<QByteArray>("0") << date << QByteArray() << qint64(0);
        QTest::newRow("Expires empty: stale")
            << QByteArray() << std::optional<QByteArray>("") << date << QByteArray() << qint64(0);
    }

    void freshUntil()
    {
        QFETCH(QByteArray, cacheControl);
        QFETCH(std::optional<QByteArray>, expires);
        QFETCH(QByteArray, date);
        QFETCH(QByteArray, lastModified);
        QFETCH(qint64, freshFor);

        QCOMPARE(vantra::freshUntil(FreshnessHeaders{cacheControl, expires, date, lastModified}, now),
                 now + freshFor);
    }

    void expiresWithoutDateCountsFromNow()
    {
        const QByteArray tomorrow = QLocale::c()
                                        .toString(QDateTime::fromMSecsSinceEpoch(now + day, Qt::UTC),
                                                  QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                        .toLatin1();
        QCOMPARE(vantra::freshUntil(FreshnessHeaders{{}, tomorrow, {}, {}}, now), now + day);
    }

    void freshUntilItsExpiryOnly()
    {
        QVERIFY(isFresh(now + 1, now));
        QVERIFY(!isFresh(now, now));
        QVERIFY(!isFresh(now - 1, now));
    }

    void immutable_data()
    {
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<bool>("immutable");
        QTest::newRow("with max-age") << QByteArray("public, max-age=31536000, Immutable") << true;
        QTest::newRow("absent") << QByteArray("max-age=60") << false;
        QTest::newRow("only as part of a word") << QByteArray("x-immutable-ish") << false;
    }
    void immutable()
    {
        QFETCH(QByteArray, cacheControl);
        QFETCH(bool, immutable);
        QCOMPARE(isImmutable(cacheControl), immutable);
    }

    void revalidatedOnlyWithAValidator()
    {
        QVERIFY(canRevalidate("\"v1\"", {}));
        QVERIFY(canRevalidate({}, "Sun, 06 Nov 1994 08:49:37 GMT"));
        QVERIFY(!canRevalidate({}, {}));
    }
};

QTEST_GUILESS_MAIN(TestCacheFreshness)
#include "test_cache_freshness.moc"
