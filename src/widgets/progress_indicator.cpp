#include "progress_indicator.h"

#include <QPainter>
#include <QtMath>

namespace vantra {

ProgressIndicator::ProgressIndicator(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_frameTimer.setInterval(16);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        ++m_frame;
        update();
    });
}

void ProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal strokeWidth = 4;
    QPen pen(palette().color(QPalette::Highlight), strokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF circle = QRectF(rect()).adjusted(strokeWidth, strokeWidth, -strokeWidth, -strokeWidth);
    // The arc turns steadily while its length grows and shrinks.
    const int startDegrees = (m_frame * 6) % 360;
    const int spanDegrees = 30 + int(120 * (1 + qSin(m_frame / 20.0)));
    painter.drawArc(circle, -startDegrees * 16, -spanDegrees * 16);
}

void ProgressIndicator::showEvent(QShowEvent *) { m_frameTimer.start(); }

void ProgressIndicator::hideEvent(QHideEvent *) { m_frameTimer.stop(); }

} // namespace vantra
