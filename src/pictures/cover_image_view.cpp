#include "cover_image_view.h"

#include "core/console.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/memory_tuning.h"
#include "platform/api/file_cache.h"
#include "pictures/animation_frames.h"
#include "pictures/decode_pool.h"
#include "pictures/picture_decoder.h"

#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>
#include <exception>

namespace vantra {
namespace {

constexpr int decodeDelayMs = 100;

std::atomic<int> decodeCount = 0;
// Decodes queued or running: the last one to end gives the buffers the decodes freed back to the
// system, as the allocator keeps them otherwise.
std::atomic<int> decodesPending = 0;

} // namespace

CoverImageView::FileStamp CoverImageView::FileStamp::of(const QString &path)
{
    const QFileInfo info(path);
    return {path, info.lastModified(), info.size()};
}

CoverImageView::CoverImageView(const QString &url, const QString &file, FileCache &cache, QWidget *parent)
    : ImageView(parent)
    , m_url(url)
    , m_cache(cache)
    , m_file(FileStamp::of(file))
{
    m_decodeDelay.setSingleShot(true);
    m_decodeDelay.setInterval(decodeDelayMs);
    connect(&m_decodeDelay, &QTimer::timeout, this, &CoverImageView::startDecode);
}

CoverImageView::~CoverImageView()
{
    m_ticket->wanted = 0; // its queued decodes are of no use to anyone now
}

int CoverImageView::decodesRun()
{
    return decodeCount;
}

void CoverImageView::setCoverSize(QSize size)
{
    const bool wasSettled = isSettled();
    m_coverSize = size;
    requestDecode();
    if (!wasSettled)
        emitSettledIfSo(); // back at the size held
}

bool CoverImageView::isSettled() const
{
    if (m_status == Status::Failed)
        return true;
    return m_status == Status::Ready && m_image.size() == toDevicePixels(m_coverSize, devicePixelRatioF());
}

void CoverImageView::setDecodeAhead(bool ahead)
{
    if (ahead == m_ahead)
        return;
    m_ahead = ahead;
    // A decode still waiting for a worker is queued again at the front; the
    // waiting copy drops itself.
    if (ahead && m_decoding && m_ticket->take(m_decodeGeneration)) {
        m_requested = {};
        startDecode();
    }
    updatePlayer();
}

void CoverImageView::emitSettledIfSo()
{
    if (isSettled())
        emit settled();
}

void CoverImageView::setFile(const QString &path)
{
    const FileStamp file = FileStamp::of(path);
    if (file == m_file)
        return;
    ++m_fetchGeneration; // a file still being fetched again is older than this one
    m_file = file;
    requestDecode();
}

// The file was cut short or removed since it was handed over: the cache checks it and downloads
// it again, without asking the server about a file it holds intact.
QCoro::Task<> CoverImageView::fetchAgain()
{
    QPointer<CoverImageView> self(this);
    const quint64 generation = ++m_fetchGeneration;
    const QString url = m_url;
    QString path;
    bool failed = false;
    QString reason;
    try {
        path = co_await m_cache.getSingleFile(url, FileCache::Use::Stored);
    } catch (const CancelledError &) {
        co_return; // the program is ending
    } catch (const std::exception &e) {
        failed = true;
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
        reason = QStringLiteral("unknown error");
    }
    if (!self || generation != m_fetchGeneration)
        co_return;

    if (failed) {
        if (m_image.isNull()) {
            console::line(QStringLiteral("Picture %1 cannot be shown: %2").arg(url, reason));
            m_requested = currentRequest(); // not tried again until another file is handed over
            setStatus(Status::Failed);
            update();
            emit settled();
        } else {
            console::line(QStringLiteral("Picture %1 could not be fetched again, keeping the one shown: %2")
                              .arg(url, reason));
        }
        co_return;
    }
    m_file = FileStamp::of(path);
    requestDecode();
}

CoverImageView::DecodeRequest CoverImageView::currentRequest() const
{
    const qreal ratio = devicePixelRatioF();
    return {m_file, toDevicePixels(m_coverSize, ratio), ratio};
}

void CoverImageView::requestDecode()
{
    if (m_file.path.isEmpty() || m_coverSize.isEmpty())
        return;
    const DecodeRequest request = currentRequest();
    // Held or being decoded already; a file that failed is not tried again until it changes.
    if (request == m_requested || (m_status == Status::Failed && request.file == m_requested.file))
        return;
    // Nothing held yet, or the picture on show is stale (the window was just placed or made full
    // screen): decode at once, and a stale decode still queued drops itself. A hidden view waits a
    // little, so that a run of size changes ends in one decode.
    if (m_image.isNull() || isVisible())
        startDecode();
    else
        m_decodeDelay.start();
}

void CoverImageView::startDecode()
{
    m_decodeDelay.stop();
    if (m_file.path.isEmpty() || m_coverSize.isEmpty())
        return;
    const DecodeRequest request = currentRequest();
    if (request == m_requested)
        return;
    // The file may have been cut short or removed since it was handed over; the decode follows
    // once the cache has it again.
    if (FileStamp::of(m_file.path) != m_file) {
        startDetached(fetchAgain());
        return;
    }
    m_requested = request;
    m_decoding = true;
    stopPlayer(); // its frames are of the old size or file
    const quint64 generation = ++m_decodeGeneration;
    m_ticket->wanted = generation;

    QThreadPool *pool = decodePool();
    const auto decode = [pool, ticket = m_ticket, self = QPointer<CoverImageView>(this), generation,
                         path = request.file.path, target = request.deviceSize] {
        const auto ended = qScopeGuard([] {
            if (--decodesPending == 0)
                returnFreedMemory();
        });
        // Overtaken by a newer request (another size, the front of the queue) or by the view's end.
        if (!ticket->take(generation))
            return;
        ++decodeCount;
        QString error;
        QImage image = decodeCover(path, target, &error);
        const bool animated = !image.isNull() && isAnimation(path);
        QMetaObject::invokeMethod(
            pool,
            [self, generation, image = std::move(image), animated, error]() mutable {
                if (self)
                    self->finishDecode(generation, std::move(image), animated, error);
            },
            Qt::QueuedConnection);
    };
    ++decodesPending;
    m_decodeCost = decodeCost(request.file.path, request.deviceSize);
    // Decoding ahead with nothing to show yet: the screen waits for this one.
    const int priority = !m_ahead ? 0 : m_image.isNull() ? awaitedDecodePriority : 1;
    startBudgetedDecode(m_decodeCost, priority, decode);
}

void CoverImageView::finishDecode(quint64 generation, QImage image, bool animated, const QString &error)
{
    if (generation != m_decodeGeneration)
        return; // a newer decode is on its way
    m_decoding = false;
    if (image.isNull() && !m_image.isNull()) {
        // A picture on show is never swapped for a broken one; if the file changed meanwhile, the
        // cache is asked for it again.
        console::line(QStringLiteral("Picture %1 could not be decoded again, keeping the one shown: %2")
                          .arg(m_url, error));
        if (FileStamp::of(m_file.path) != m_file)
            startDetached(fetchAgain());
    } else if (image.isNull()) {
        console::line(QStringLiteral("Picture %1 cannot be shown: %2").arg(m_url, error));
        // Perhaps a broken download that looked whole: the next load fetches it anew.
        m_cache.discard(m_url);
        setStatus(Status::Failed);
    } else {
        image.setDevicePixelRatio(m_requested.devicePixelRatio);
        m_image = std::move(image);
        m_animated = animated;
        m_animationBroken = false;
        setStatus(Status::Ready);
    }
    update();
    emitSettledIfSo();
    updatePlayer();
}

int CoverImageView::framesHeld() const
{
    return (m_image.isNull() ? 0 : 1) + (m_player ? m_player->framesHeld() : 0);
}

void CoverImageView::updatePlayer()
{
    const bool wanted = m_animated && !m_animationBroken && (m_ahead || isVisible()) && !isDecoding() &&
                        m_status == Status::Ready && m_image.size() == m_requested.deviceSize;
    if (!wanted) {
        stopPlayer();
        return;
    }
    if (m_player)
        return;
    m_player = std::make_unique<AnimationPlayer>(m_requested.file.path, m_requested.deviceSize, m_decodeCost);
    connect(m_player.get(), &AnimationPlayer::frameDue, this, [this](QImage frame) {
        frame.setDevicePixelRatio(m_requested.devicePixelRatio);
        m_image = std::move(frame);
        update();
    });
    connect(m_player.get(), &AnimationPlayer::broken, this, [this](const QString &reason) {
        console::line(QStringLiteral("Picture %1 breaks off part-way, keeping its last good frame: %2")
                          .arg(m_url, reason));
        m_animationBroken = true;
        stopPlayer();
    });
}

// The view keeps the frame shown last.
void CoverImageView::stopPlayer()
{
    if (!m_player)
        return;
    m_player->disconnect(this);
    // It may be the player's own signal that stops it.
    m_player.release()->deleteLater();
}

void CoverImageView::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

bool CoverImageView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
    case QEvent::ParentChange:
    case QEvent::Show:
        requestDecode(); // the device pixel ratio may have changed
        updatePlayer();
        break;
    case QEvent::Hide:
        updatePlayer();
        break;
    default:
        break;
    }
    return ImageView::event(event);
}

void CoverImageView::paintEvent(QPaintEvent *)
{
    if (m_status == Status::Failed) {
        QPainter painter(this);
        paintErrorIcon(painter);
        return;
    }
    if (m_image.isNull())
        return; // still loading: the page background shows

    const qreal ratio = devicePixelRatioF();
    if (m_image.devicePixelRatio() != ratio)
        requestDecode(); // moved to a screen of another ratio without telling

    QPainter painter(this);
    paintCovering(painter, m_image);
}

} // namespace vantra
