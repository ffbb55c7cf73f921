#include "video_view.h"

#include "core/console.h"
#include "media/video_player.h"

#include <QEvent>
#include <QPainter>

#include <utility>

namespace vantra {

VideoView::VideoView(const QString &url, const QString &file, QWidget *parent)
    : ImageView(parent)
    , m_url(url)
    , m_file(file)
{}

VideoView::~VideoView() = default;

QSize VideoView::deviceCoverSize() const
{
    return toDevicePixels(m_coverSize, devicePixelRatioF());
}

void VideoView::setCoverSize(QSize size)
{
    m_coverSize = size;
    if (m_player)
        m_player->setCoverSize(deviceCoverSize());
    updatePlayer();
    update();
}

// Another file for the URL (the campaign's video changed): a player of the old one is let go, and a
// video that could not be played is tried again.
void VideoView::setFile(const QString &path)
{
    if (path == m_file)
        return;
    m_file = path;
    m_failureTold = false;
    releasePlayer();
    if (m_status == Status::Failed)
        m_status = Status::Loading;
    updatePlayer();
}

bool VideoView::isSettled() const
{
    return m_status == Status::Failed || (m_player && m_hasFirstFrame);
}

void VideoView::setDecodeAhead(bool ahead)
{
    if (ahead == m_ahead)
        return;
    m_ahead = ahead;
    if (!ahead) {
        // The turn has passed: the player played is let go; the next turn starts with a new one.
        m_onTurn = false;
        if (m_played)
            releasePlayer();
    }
    updatePlayer();
}

// A video that could not be played is tried again when its turn comes round: the fault may have
// passed (the back-end gives up on a busy moment); one that fails again says nothing more.
void VideoView::setNextInTurn(bool next)
{
    if (next && !m_next && m_status == Status::Failed) {
        m_status = Status::Loading;
        emit statusChanged(m_status);
        update();
    }
    m_next = next;
    updatePlayer();
}

// From the start: a player standing at its first frame plays on; one that played already (the same
// video's turn again, as in a campaign of one video) goes back to its start, its last frame on show
// meanwhile: sooner than a new player would open.
void VideoView::startTurn()
{
    if (m_status == Status::Failed)
        return;
    m_onTurn = true;
    updatePlayer();
    if (m_player) {
        m_played = true;
        m_player->play();
    }
}

// Only the view on show and the one next in turn hold a player.
void VideoView::updatePlayer()
{
    const bool wanted = (m_ahead || m_next || m_onTurn) && m_status != Status::Failed && !m_file.isEmpty() &&
                        !m_coverSize.isEmpty();
    if (!wanted)
        releasePlayer();
    else if (!m_player)
        openPlayer();
}

void VideoView::openPlayer()
{
    m_player = openVideoPlayer(m_file);
    m_played = false;
    m_hasFirstFrame = false;
    m_player->setCoverSize(deviceCoverSize());
    connect(m_player.get(), &VideoPlayer::frameReady, this, &VideoView::onFrame);
    connect(m_player.get(), &VideoPlayer::ended, this, &VideoView::endTurn);
    connect(m_player.get(), &VideoPlayer::failed, this, &VideoView::onFailed);
}

void VideoView::releasePlayer()
{
    if (!m_player)
        return;
    m_player->disconnect(this);
    // It may be the player's own signal that lets it go.
    m_player.release()->deleteLater();
    m_played = false;
    m_hasFirstFrame = false;
    if (!isVisible())
        m_frame = QImage();
}

void VideoView::onFrame(const QImage &frame)
{
    m_frame = frame;
    m_frame.setDevicePixelRatio(devicePixelRatioF());
    // Every frame to the screen: two that come close together would share one paint.
    repaint();
    if (m_hasFirstFrame)
        return;
    m_hasFirstFrame = true;
    if (m_status != Status::Ready) {
        m_status = Status::Ready;
        emit statusChanged(m_status);
    }
    emit settled();
}

void VideoView::onFailed(const QString &reason)
{
    const bool hadFrame = m_hasFirstFrame;
    releasePlayer();
    if (hadFrame) {
        if (!std::exchange(m_failureTold, true))
            console::line(
                QStringLiteral("Video %1 breaks off part-way, keeping its last frame: %2").arg(m_url, reason));
    } else {
        if (!std::exchange(m_failureTold, true))
            console::line(QStringLiteral("Video %1 cannot be played: %2").arg(m_url, reason));
        m_status = Status::Failed;
        m_frame = QImage();
        emit statusChanged(m_status);
        emit settled();
        update();
    }
    endTurn();
}

// The last frame stays on show until the rotation goes on.
void VideoView::endTurn()
{
    if (!std::exchange(m_onTurn, false))
        return;
    emit turnMayEnd();
}

// Hidden with no player, it keeps no frame.
bool VideoView::event(QEvent *event)
{
    if (event->type() == QEvent::Hide && !m_player)
        m_frame = QImage();
    return ImageView::event(event);
}

void VideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_status == Status::Failed) {
        paintErrorIcon(painter);
        return;
    }
    if (m_frame.isNull())
        return; // not opened yet: the page background shows
    paintCovering(painter, m_frame);
}

} // namespace vantra
