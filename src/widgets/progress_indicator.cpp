#include "progress_indicator.h"

#include <QPainter>
#include <QtMath>

namespace vantra {
namespace {

// A modest frame rate: the indicator may spin for hours on an empty campaign, and every frame
// costs the program and the X server a repaint and a few wake-ups (about half a millisecond of
// CPU here). At under 7 frames a second that stays under half a percent of a core.
constexpr int frameIntervalMs = 150;
// A step of 22.5 degrees a frame at that rate, which still reads as turning.
constexpr qreal degreesPerSecond = 150;

} // namespace

ProgressIndicator::ProgressIndicator(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_frameTimer.setInterval(frameIntervalMs);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { update(); });
}

void ProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal strokeWidth = 4;
    QPen pen(palette().color(QPalette::Highlight), strokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF circle = QRectF(rect()).adjusted(strokeWidth, strokeWidth, -strokeWidth, -strokeWidth);
    // The arc turns steadily while its length grows and shrinks, at the same pace whatever the
    // frame rate.
    const qreal seconds = m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0;
    const int startDegrees = int(seconds * degreesPerSecond) % 360;
    const int spanDegrees = 30 + int(120 * (1 + qSin(seconds * 3)));
    painter.drawArc(circle, -startDegrees * 16, -spanDegrees * 16);
}

void ProgressIndicator::showEvent(QShowEvent *)
{
    m_clock.start();
    m_frameTimer.start();
}

void ProgressIndicator::hideEvent(QHideEvent *)
{
    m_frameTimer.stop();
}

} // namespace vantra
