#pragma once

#include "media/cover_frame.h"
#include "media/video_player.h"

#include <QFile>
#include <QMediaPlayer>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <mutex>
#include <optional>

namespace vantra {

// The video player of Qt Multimedia (on Linux its GStreamer back-end unless QT_MEDIA_BACKEND names another;
// on Windows, Windows Media Foundation), with no audio output: muted. Frames are converted and
// cover-scaled on a thread of their own; while one is on its way the newest that comes waits, the
// others are dropped.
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
        bool framePending = false;         // being converted, or on its way to the UI thread
        std::optional<QVideoFrame> waiting; // the newest frame since, converted next
        CoverFrameScaler scaler;           // on the converting thread only
    };

    static void convert(std::shared_ptr<Shared> shared, QPointer<QtVideoPlayer> self, QVideoFrame frame);

    bool openSource(const QString &path);

    void onFrame(QImage frame, qint64 atMs);
    void onStatus(QMediaPlayer::MediaStatus status);
    void onEnd();
    void fail(const QString &reason);

    // Qt's player with its sink and the file it reads where it is handed the open file (Windows),
    // which go together: the file last.
    struct Playback final : QObject
    {
        QFile file;
        QMediaPlayer player;
        QVideoSink sink;
    };

    std::unique_ptr<Playback> m_playback = std::make_unique<Playback>();
    QFile &m_file = m_playback->file;
    QMediaPlayer &m_player = m_playback->player;
    QVideoSink &m_sink = m_playback->sink;
    const std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    bool m_played = false;
    bool m_firstFrameShown = false;
    qint64 m_lastFrameAt = -1; // where the last frame shown ends in the video, in ms; -1 unknown
    bool m_failed = false;
};

} // namespace vantra
