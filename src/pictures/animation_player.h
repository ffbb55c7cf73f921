#pragma once

#include "pictures/animation_frames.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>

namespace vantra {

// Plays an animated picture file: decodes its frames on the worker pool at the size they are
// shown, at most framesAhead ahead of the one on show, each counted in the decode budget as
// `frameCost` (decodeCost of the file), and hands each out at its own time
// (frameDue), looping. When a frame cannot be read it says why (broken) and stops; what it
// handed out last is the owner's to keep.
class AnimationPlayer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnimationPlayer)

public:
    static constexpr int framesAhead = 2;

    AnimationPlayer(const QString &path, QSize targetDevicePixels, qint64 frameCost,
                    QObject *parent = nullptr);
    ~AnimationPlayer() override;

    // Frames decoded and waiting for their time, and the one being decoded.
    int framesHeld() const { return int(m_ahead.size()) + (m_decoding ? 1 : 0); }

signals:
    void frameDue(const QImage &frame);
    void broken(const QString &reason);

private:
    struct Shared;

    void decodeNext();
    void receive(AnimationFrames::Frame frame);
    void showNext();
    void onFrameTimeUp();

    const std::shared_ptr<Shared> m_shared;
    const qint64 m_frameCost;
    std::deque<AnimationFrames::Frame> m_ahead;
    bool m_decoding = false;
    // A frame could not be read: none is decoded after it.
    bool m_stopped = false;
    QString m_brokenReason;
    // The frame on show has had its time and the next one is late.
    bool m_due = true;
    QTimer m_frameTime;
};

} // namespace vantra
