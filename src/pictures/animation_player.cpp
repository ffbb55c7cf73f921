/*
 * Decoding and showing drive each other: each frame shown starts its delay and frees a place for
 * the next decode, and each decode comes back through a queued call that may show its frame at
 * once. One decode runs at a time, which keeps the frames in order. The reader and stop flag are
 * held jointly with the running decode, so they outlast the player if it goes first.
 */
#include "animation_player.h"

#include "pictures/decode_pool.h"

#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace vantra {

struct AnimationPlayer::Shared
{
    Shared(const QString &path, QSize target) : frames(path, target) {}
    std::mutex mutex;
    AnimationFrames frames;
    std::atomic<bool> stopped = false;
};

AnimationPlayer::AnimationPlayer(const QString &path, QSize targetDevicePixels, qint64 frameCost,
                                 QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>(path, targetDevicePixels))
    , m_frameCost(frameCost)
{
    m_frameTime.setSingleShot(true);
    connect(&m_frameTime, &QTimer::timeout, this, &AnimationPlayer::onFrameTimeUp);
    decodeNext();
}

AnimationPlayer::~AnimationPlayer()
{
    m_shared->stopped = true; // a queued decode is of no use to anyone now
}

void AnimationPlayer::decodeNext()
{
    if (m_stopped || m_decoding || int(m_ahead.size()) >= framesAhead)
        return;
    m_decoding = true;
    QThreadPool *pool = decodePool();
    const auto decode = [pool, shared = m_shared, self = QPointer<AnimationPlayer>(this)] {
        // Set only by the destructor, so m_decoding staying true here holds nothing up.
        if (shared->stopped)
            return;
        AnimationFrames::Frame frame;
        {
            const std::lock_guard lock(shared->mutex);
            frame = shared->frames.next();
        }
        // Posted to the pool, not the player, which may be gone by then.
        QMetaObject::invokeMethod(
            pool,
            [self, frame = std::move(frame)]() mutable {
                if (self)
                    self->receive(std::move(frame));
            },
            Qt::QueuedConnection);
    };
    // Ahead of pictures decoding for later: this one is on show.
    startBudgetedDecode(m_frameCost, 1, decode);
}

void AnimationPlayer::receive(AnimationFrames::Frame frame)
{
    m_decoding = false;
    if (frame.image.isNull()) {
        // The frames read before it still show, each at its time.
        m_stopped = true;
        m_brokenReason = frame.error;
        // With frames still waiting, onFrameTimeUp() reports the fault once the last has had its
        // time.
        if (m_ahead.empty())
            emit broken(m_brokenReason);
        return;
    }
    m_ahead.push_back(std::move(frame));
    // True from the start, so the first frame shows on arrival.
    if (m_due)
        showNext();
    decodeNext();
}

void AnimationPlayer::showNext()
{
    AnimationFrames::Frame frame = std::move(m_ahead.front());
    m_ahead.pop_front();
    m_due = false;
    // Counted from now: a 100 ms frame shown 30 ms late still gets its 100 ms.
    m_frameTime.start(frame.delayMs);
    decodeNext();
    emit frameDue(frame.image);
}

void AnimationPlayer::onFrameTimeUp()
{
    if (!m_ahead.empty())
        showNext();
    else if (m_stopped)
        emit broken(m_brokenReason);
    else
        m_due = true;
}

} // namespace vantra
