#include "app/closing_file_cache.h"
#include "core/errors.h"
#include "support/wait_for.h"

#include <QTest>

using namespace vantra;

namespace {

// Says what it is asked, and when it goes.
class RecordingCache final : public FileCache
{
public:
    explicit RecordingCache(QStringList &log) : m_log(log) {}
    ~RecordingCache() override { m_log << "gone"; }

    using FileCache::getSingleFile;
    QCoro::Task<QString> getSingleFile(const QString &url, Use) override
    {
        m_log << "get " + url;
        co_return "/cache/" + url;
    }
    QString storedFile(const QString &url) override { return "/cache/" + url; }
    void discard(const QString &url) override { m_log << "discard " + url; }
    void keep(const QStringList &urls) override { m_log << "keep " + urls.join(','); }

private:
    QStringList &m_log;
};

} // namespace

// The file cache the program hands its views and loads: the disk cache until the program's end
// closes it, then none, so that the views that live on start no new download.
class TestClosingFileCache : public QObject
{
    Q_OBJECT

private slots:
    void passesEverythingOnUntilClosed()
    {
        QStringList log;
        ClosingFileCache cache(std::make_unique<RecordingCache>(log));
        QCOMPARE(test::waitFor(cache.getSingleFile("a")), QStringLiteral("/cache/a"));
        QCOMPARE(cache.storedFile("a"), QStringLiteral("/cache/a"));
        cache.discard("a");
        cache.keep({"a", "b"});
        QCOMPARE(log, (QStringList{"get a", "discard a", "keep a,b"}));
    }

    void closedItDropsTheCacheAndDownloadsNothing()
    {
        QStringList log;
        ClosingFileCache cache(std::make_unique<RecordingCache>(log));
        cache.close();
        QCOMPARE(log, QStringList{"gone"});

        QString refusal;
        try {
            test::waitFor(cache.getSingleFile("a"));
        } catch (const CancelledError &e) {
            refusal = e.message();
        }
        QCOMPARE(refusal, QStringLiteral("Not downloading: the program is ending."));
        QCOMPARE(cache.storedFile("a"), QString());
        cache.discard("a");
        cache.keep({"a"});
        QCOMPARE(log, QStringList{"gone"});
    }
};

QTEST_GUILESS_MAIN(TestClosingFileCache)
#include "test_closing_file_cache.moc"
