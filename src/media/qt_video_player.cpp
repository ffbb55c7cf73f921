#include "qt_video_player.h"

#include "core/memory_tuning.h"
#include "media/cover_frame.h"
#include "media/decoder_threads.h"
#include "platform/api/media_kind.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>

#include <algorithm>
#include <utility>

namespace vantra {
namespace {

// How much shorter than its header says a video may end: the last frames may be dropped on a busy
// moment, and headers round.
constexpr qint64 cutShortMarginMs = 1000;

#if defined(Q_OS_WIN)
// Windows Media Foundation shows nothing while paused at the start (under Wine at least): the player
// plays until its first frame comes, stands there, and goes back to the start when told to play.
constexpr bool pausedShowsFirstFrame = false;
#else
constexpr bool pausedShowsFirstFrame = true; // GStreamer's preroll
#endif

QThreadPool *frameThread()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool(qApp);
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return pool;
}

// What the file's first bytes show it to be when it is plainly no video (see nonVideoContent); a file
// that cannot be read is left to the back-end to say so.
QString plainlyNoVideo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return nonVideoContent(file.read(contentSniffLength));
}

} // namespace

std::unique_ptr<VideoPlayer> openVideoPlayer(const QString &path)
{
#if defined(Q_OS_LINUX)
    // GStreamer keeps the video's pace; Qt 6.4's FFmpeg back-end (a preview) plays a fifth slow.
    // Elsewhere Qt's own choice stands (Windows Media Foundation on Windows).
    static const bool backendChosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "gstreamer");
        return true;
    }();
    Q_UNUSED(backendChosen)
#endif
    auto player = std::make_unique<QtVideoPlayer>(path);
#if defined(Q_OS_LINUX)
    boundVideoDecoderThreads(); // the back-end has started; the source is set later
#endif
    return player;
}

QtVideoPlayer::QtVideoPlayer(const QString &path)
{
    m_player.setVideoSink(&m_sink);
    // The back-end waits on the UI thread to start drawing, and fails the video when it is kept
    // waiting: the frames are converted elsewhere, on one thread, in their order.
    connect(
        &m_sink, &QVideoSink::videoFrameChanged, this,
        [shared = m_shared, self = QPointer<QtVideoPlayer>(this)](const QVideoFrame &frame) {
            {
                const std::lock_guard lock(shared->mutex);
                if (shared->framePending) {
                    // It follows once the UI thread has taken the one before; a frame waiting
                    // already is dropped for it.
                    shared->waiting = frame;
                    return;
                }
                shared->framePending = true;
            }
            convert(shared, self, frame);
        },
        Qt::DirectConnection);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtVideoPlayer::onStatus);
    connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &text) { fail(text); });
    // Later, so that whoever opened it hears of a file that fails at once.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            // The back-end would say only that a plug-in is missing, with a warning of its own.
            if (const QString content = plainlyNoVideo(path); !content.isEmpty()) {
                fail(QStringLiteral("the file is %1, not a video").arg(content));
                return;
            }
            if (!openSource(path))
                return;
            // At its first frame.
            if (pausedShowsFirstFrame)
                m_player.pause();
            else
                m_player.play();
        },
        Qt::QueuedConnection);
}

bool QtVideoPlayer::openSource(const QString &path)
{
#if defined(Q_OS_WIN)
    // Windows Media Foundation is handed the open file, which Qt's back-end reads as a byte stream
    // (the URL, absolute, only names it): so Wine too plays it, which opens a file:///Z:/ URL as a
    // Unix path that does not exist.
    m_file.setFileName(QFileInfo(path).absoluteFilePath());
    if (!m_file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("the file cannot be opened: %1").arg(m_file.errorString()));
        return false;
    }
    m_player.setSourceDevice(&m_file, QUrl::fromLocalFile(m_file.fileName()));
#else
    m_player.setSource(QUrl::fromLocalFile(path));
#endif
    return true;
}

QtVideoPlayer::~QtVideoPlayer()
{
    m_sink.disconnect(this);
    m_player.disconnect(this);
    if (m_player.mediaStatus() == QMediaPlayer::LoadingMedia && m_file.isOpen()) {
        // Media Foundation goes on opening the file it was handed when its player goes (Wine's then
        // reads from a file that has gone, and crashes): player and file go once the opening is over.
        Playback *const opening = m_playback.release();
        connect(&opening->player, &QMediaPlayer::mediaStatusChanged, opening,
                [opening](QMediaPlayer::MediaStatus status) {
                    if (status != QMediaPlayer::LoadingMedia)
                        opening->deleteLater();
                });
        connect(&opening->player, &QMediaPlayer::errorOccurred, opening, &QObject::deleteLater);
        return;
    }
    m_player.stop();
    // The pipeline's frames and queues, freed once the back-end has let go, would stay in the C
    // library's heaps, hundreds of megabytes at a turn of two 1080p videos.
    QTimer::singleShot(1000, qApp, [] { returnFreedMemory(); });
}

void QtVideoPlayer::play()
{
    if (m_failed)
        return;
    if (std::exchange(m_played, true) || !pausedShowsFirstFrame) {
        m_player.setPosition(0);
        m_lastFrameAt = -1;
    }
    m_player.play();
}

// On the converting thread, then to the UI thread; the frame that came meanwhile follows.
void QtVideoPlayer::convert(std::shared_ptr<Shared> shared, QPointer<QtVideoPlayer> self, QVideoFrame frame)
{
    frameThread()->start([shared = std::move(shared), self, frame = std::move(frame)] {
        QSize target;
        {
            const std::lock_guard lock(shared->mutex);
            target = shared->coverSize;
        }
        QImage image = shared->scaler.cover(frame, target);
        // Where the frame ends in the video (a long still frame counts whole), -1 where unknown.
        const qint64 endUs = std::max(frame.startTime(), frame.endTime());
        const qint64 atMs = endUs < 0 ? -1 : endUs / 1000;
        // The player may go meanwhile: the application carries the frame, and the UI thread checks
        // whether anyone is left to take it.
        QMetaObject::invokeMethod(
            qApp,
            [shared, self, image = std::move(image), atMs]() mutable {
                if (self)
                    self->onFrame(std::move(image), atMs);
                std::optional<QVideoFrame> next;
                {
                    const std::lock_guard lock(shared->mutex);
                    next = std::exchange(shared->waiting, std::nullopt);
                    if (!self)
                        next.reset();
                    shared->framePending = next.has_value();
                }
                if (next)
                    convert(shared, self, std::move(*next));
            },
            Qt::QueuedConnection);
    });
}

void QtVideoPlayer::setCoverSize(QSize deviceSize)
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->coverSize = deviceSize;
}

void QtVideoPlayer::onFrame(QImage frame, qint64 atMs)
{
    if (frame.isNull() || m_failed)
        return; // the empty frame that ends the stream
    if (!pausedShowsFirstFrame && !m_played) {
        // Run up to its first frame, it stands there; the frames on their way behind it stay unseen.
        if (std::exchange(m_firstFrameShown, true))
            return;
        m_player.pause();
    }
    m_firstFrameShown = true;
    m_lastFrameAt = std::max(m_lastFrameAt, atMs);
    emit frameReady(frame);
}

void QtVideoPlayer::onStatus(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::InvalidMedia)
        fail(m_player.errorString());
    // A video shorter than the run up to its first frame ends there: it stands at that frame.
    else if (status == QMediaPlayer::EndOfMedia && !m_failed &&
             (m_played || pausedShowsFirstFrame || !m_firstFrameShown))
        onEnd();
}

// The back-end plays a file cut short (an upload broken off, say) to where it stops, as if it were
// the end: the length its header gives tells.
void QtVideoPlayer::onEnd()
{
    if (!m_firstFrameShown) {
        fail(QStringLiteral("the file holds no picture to show"));
        return;
    }
    const qint64 said = m_player.duration();
    if (said > 0 && m_lastFrameAt >= 0 && m_lastFrameAt < said - cutShortMarginMs) {
        fail(QStringLiteral("the file stops at %1 s of the %2 s it says it lasts")
                 .arg(m_lastFrameAt / 1000.0, 0, 'f', 1)
                 .arg(said / 1000.0, 0, 'f', 1));
        return;
    }
    emit ended();
}

void QtVideoPlayer::fail(const QString &reason)
{
    if (m_failed)
        return;
    m_failed = true;
    m_player.stop();
    emit failed(reason.isEmpty() ? QStringLiteral("the file cannot be played") : reason);
}

} // namespace vantra
