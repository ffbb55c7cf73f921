#pragma once

// What the tests of DiskFileCache share: a cache in a temporary home, made anew for each case, and a
// test server to download from.
#include "cache/disk_file_cache.h"

#include "core/errors.h"
#include "support/file_cache_call.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <memory>

namespace vantra::test {

using Result = FileCacheResult;

// A body the client unpacks itself ("Content-Encoding: deflate" is a zlib stream).
inline QByteArray deflated(const QByteArray &data)
{
    return qCompress(data).mid(4);
}

// The test classes call setUp() and tearDown() from their own init() and cleanup() slots.
class DiskFileCacheFixture : public QObject
{
protected:
    void setUp()
    {
        QDir(directory()).removeRecursively();
        m_server = std::make_unique<TestHttpServer>();
        m_cache = std::make_unique<DiskFileCache>(directory());
    }
    void tearDown()
    {
        m_cache.reset();
        m_server.reset();
    }

    QString directory() const { return m_home.cacheDir() + "/pictures"; }
    QStringList files() const { return QDir(directory()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    Result get(const QString &url) { return outcome(m_cache->getSingleFile(url)); }

    TemporaryHome m_home;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<DiskFileCache> m_cache;
};

} // namespace vantra::test
