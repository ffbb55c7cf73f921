#pragma once

#include "media/cover_frame.h"
#include "media/video_player.h"

#include <QMediaPlayer>
#include <QVideoSink>

#include <atomic>
#include <memory>
#include <mutex>

namespace vantra {

// The video player of Qt Multimedia (on Linux its GStreamer back-end unless QT_MEDIA_BACKEND names another),
// with no audio output: muted. Frames are converted and cover-scaled on the thread that hands them
// over; a frame that comes while the one before it still waits for the UI thread is dropped.
class QtVideoPlayer final : public VideoPlayer
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtVideoPlayer)

public:
    explicit QtVideoPlayer(const QString &path);
    ~QtVideoPlayer() override;

    void play() override;
    void setCoverSize(QSize deviceSize) override;

private:
    // Reached from the decoding thread, and kept alive by it while it converts a frame.
    struct Shared
    {
        std::mutex mutex;
        QSize coverSize;
        std::atomic<bool> framePending = false;
        CoverFrameScaler scaler; // on the converting thread only
    };

    void onFrame(QImage frame, qint64 atMs);
    void onStatus(QMediaPlayer::MediaStatus status);
    void onEnd();
    void fail(const QString &reason);

    QMediaPlayer m_player;
    QVideoSink m_sink;
    const std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    bool m_played = false;
    bool m_firstFrameShown = false;
    qint64 m_lastFrameAt = 0; // in the video, in milliseconds
    bool m_failed = false;
};

} // namespace vantra
