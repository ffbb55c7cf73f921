#pragma once

#include "platform/api/image_view.h"

#include <QImage>

#include <memory>

namespace vantra {

class VideoPlayer;

// The view of a video item. It holds a player only while it is on show or next in turn: next, it
// opens the cached file and stands at the first frame (then it is settled); on its turn it plays
// from the start, muted, cover-scaled and centred, and holds its turn until the video ends, then its
// last frame until the rotation goes on. A video that cannot be played shows the error icon, with
// one console line saying why, and is tried again at its next turn; one that breaks off part-way
// keeps its last frame.
class VideoView final : public ImageView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoView)

public:
    VideoView(const QString &url, const QString &file, QWidget *parent = nullptr);
    ~VideoView() override;

    QString url() const override { return m_url; }
    Status status() const override { return m_status; }
    void setCoverSize(QSize size) override;
    void setFile(const QString &path) override;
    bool isSettled() const override;
    void setDecodeAhead(bool ahead) override;

    void startTurn() override;
    void setNextInTurn(bool next) override;
    bool holdsTurn() const override { return m_onTurn; }

    QSize sizeHint() const override { return {0, 0}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updatePlayer();
    void openPlayer();
    void releasePlayer();
    void onFrame(const QImage &frame);
    void onFailed(const QString &reason);
    void endTurn();
    QSize deviceCoverSize() const;

    const QString m_url;
    QString m_file;
    Status m_status = Status::Loading;
    QSize m_coverSize;
    bool m_ahead = false;
    bool m_next = false;
    bool m_onTurn = false;
    std::unique_ptr<VideoPlayer> m_player;
    // The player has been told to play: it no longer stands at its first frame.
    bool m_played = false;
    bool m_hasFirstFrame = false;
    // The console has been told of the file's fault: it cannot be played, or breaks off part-way.
    bool m_failureTold = false;
    // The frame on show, kept after its player has gone until the view is hidden.
    QImage m_frame;
};

} // namespace vantra
