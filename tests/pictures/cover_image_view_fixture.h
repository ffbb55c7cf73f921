#pragma once

// What the tests of CoverImageView share: a fractional device pixel ratio, a fake file cache that
// hands out the files it was given, test pictures on disk, and views made as a load makes them.
#include "pictures/cover_image_view.h"

#include "core/console.h"
#include "core/errors.h"
#include "platform/api/file_cache.h"
#include "pictures/animation_player.h"
#include "pictures/decode_pool.h"
#include "pictures/picture_decoder.h"
#include "support/animations.h"
#include "support/files.h"
#include "support/held_pool.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <vector>

namespace vantra::test {

// The tests run at a fractional device pixel ratio, so that sizes in device
// pixels differ from logical ones.
constexpr qreal scaleFactor = 1.5;

inline const QColor edgeColour(255, 0, 0);

// A file cache that hands out the paths it was given, throws for any other
// URL, and counts what it is asked. The views are given their files; the cache
// is asked again only for a file damaged since.
class FakeFileCache final : public QObject, public FileCache
{
public:
    QHash<QString, QString> files;
    QStringList discarded;
    int requests = 0;

    using FileCache::getSingleFile;
    QCoro::Task<QString> getSingleFile(const QString &url, Use) override
    {
        ++requests;
        const auto found = files.constFind(url);
        if (found == files.cend())
            throw FileCacheError(QStringLiteral("%1 could not be downloaded").arg(url));
        co_return *found;
    }

    QString storedFile(const QString &url) override { return files.value(url); }
    void discard(const QString &url) override { discarded.append(url); }
};

// A picture with red edges and a centre square of `centre` colour.
inline QImage picture(QSize size, QColor centre)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(edgeColour);
    QRect middle(0, 0, size.width() / 2, size.height() / 2);
    middle.moveCenter(image.rect().center());
    QPainter(&image).fillRect(middle, centre);
    return image;
}

inline QImage screenshot(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor centreOf(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

inline int pixelsNotOf(const QImage &image, QColor colour, QRect area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) != colour ? 1 : 0;
    }
    return count;
}

inline QSize devicePixels(QSize logical)
{
    return (QSizeF(logical) * scaleFactor).toSize();
}

class CoverImageViewFixture : public QObject
{
protected:
    void checkTestCase()
    {
        QVERIFY(m_dir.isValid());
        QImageReader::setAllocationLimit(256);
        QCOMPARE(QWidget().devicePixelRatioF(), scaleFactor);
    }

    void setUpCase()
    {
        m_cache.files.clear();
        m_cache.discarded.clear();
        m_cache.requests = 0;
        m_lines.clear();
        console::setSink([this](const QString &text, bool) { m_lines << text; });
    }

    void tearDownCase() { console::setSink({}); }

    QString writePicture(const QString &name, QSize size, QColor centre)
    {
        const QString path = m_dir.filePath(name);
        if (!picture(size, centre).save(path, "PNG"))
            qFatal("cannot write a test picture");
        return path;
    }

    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        if (!test::writeFile(path, bytes))
            qFatal("cannot write a test file");
        return path;
    }

    // The view of a URL, given the file the cache has for it, as a load gives it.
    std::unique_ptr<CoverImageView> viewOf(const QString &url)
    {
        return std::make_unique<CoverImageView>(url, m_cache.files.value(url), m_cache);
    }

    std::unique_ptr<CoverImageView> readyView(const QString &url, QSize cover)
    {
        auto view = viewOf(url);
        view->resize(cover);
        view->setCoverSize(cover);
        if (!QTest::qWaitFor([&] { return view->status() != ImageView::Status::Loading; }))
            qFatal("the view did not finish loading");
        return view;
    }

    // Views that each queue a decode of a large picture; with the pool held, none is reached yet.
    std::vector<std::unique_ptr<CoverImageView>> queuedViews(int count, QSize cover)
    {
        const QString url = QStringLiteral("https://cdn.test/large.png");
        if (!m_cache.files.contains(url))
            m_cache.files[url] = writePicture(QStringLiteral("large.png"), QSize(3000, 3000), Qt::blue);
        std::vector<std::unique_ptr<CoverImageView>> views;
        for (int i = 0; i < count; ++i) {
            views.push_back(viewOf(url));
            views.back()->setCoverSize(cover);
        }
        for (const auto &view : views) {
            if (!QTest::qWaitFor([&view] { return view->isDecoding(); }))
                qFatal("a view did not start decoding");
        }
        return views;
    }

    QTemporaryDir m_dir;
    FakeFileCache m_cache;
    QStringList m_lines;
};

} // namespace vantra::test
