#include "qt_video_player.h"

#include "media/cover_frame.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QVideoFrame>

#include <utility>

namespace vantra {
namespace {

QThreadPool *frameThread()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool(qApp);
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return pool;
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
    return std::make_unique<QtVideoPlayer>(path);
}

QtVideoPlayer::QtVideoPlayer(const QString &path)
{
    m_player.setVideoSink(&m_sink);
    // The back-end waits on the UI thread to start drawing, and fails the video when it is kept
    // waiting: the frames are converted elsewhere, on one thread, in their order.
    connect(
        &m_sink, &QVideoSink::videoFrameChanged, this,
        [shared = m_shared, self = QPointer<QtVideoPlayer>(this)](const QVideoFrame &frame) {
            if (shared->framePending.exchange(true))
                return; // dropped: the UI thread has not taken the frame before
            frameThread()->start([shared, self, frame] {
                QSize target;
                {
                    const std::lock_guard lock(shared->mutex);
                    target = shared->coverSize;
                }
                QImage image = shared->scaler.cover(frame, target);
                // The player may go meanwhile: the application carries the frame, and the UI thread
                // checks whether anyone is left to take it.
                QMetaObject::invokeMethod(
                    qApp,
                    [shared, self, image = std::move(image)]() mutable {
                        shared->framePending = false;
                        if (self)
                            self->onFrame(std::move(image));
                    },
                    Qt::QueuedConnection);
            });
        },
        Qt::DirectConnection);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtVideoPlayer::onStatus);
    connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &text) { fail(text); });
    // Later, so that whoever opened it hears of a file that fails at once.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            m_player.setSource(QUrl::fromLocalFile(path));
            m_player.pause(); // at its first frame
        },
        Qt::QueuedConnection);
}

QtVideoPlayer::~QtVideoPlayer()
{
    m_sink.disconnect(this);
    m_player.stop();
}

void QtVideoPlayer::play()
{
    if (m_failed)
        return;
    if (std::exchange(m_played, true))
        m_player.setPosition(0);
    m_player.play();
}

void QtVideoPlayer::setCoverSize(QSize deviceSize)
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->coverSize = deviceSize;
}

void QtVideoPlayer::onFrame(QImage frame)
{
    if (frame.isNull() || m_failed)
        return; // the empty frame that ends the stream
    m_firstFrameShown = true;
    emit frameReady(frame);
}

void QtVideoPlayer::onStatus(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::InvalidMedia)
        fail(m_player.errorString());
    else if (status == QMediaPlayer::EndOfMedia && !m_failed)
        m_firstFrameShown ? emit ended() : fail(QStringLiteral("the file holds no picture to show"));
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
