/*
 * Shows a short message in a bar laid over the bottom of the anchor's window. showMessage retires
 * a bar that is still counting down, then creates, places and raises the next one. The running
 * hide timer marks a bar as current: current() searches for it and remainingTime() reads it. When
 * it fires, the bar hides and deletes itself.
 */
#include "snack_bar.h"

#include "theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vantra {
namespace {

constexpr int margin = 16;
constexpr int widestBar = 640;

} // namespace

// The window owns the bar, which also deletes itself after the duration, so a caller must not keep
// the returned pointer unguarded beyond that.
SnackBar *SnackBar::showMessage(QWidget *anchor, const QString &text, std::chrono::milliseconds duration)
{
    QWidget *window = anchor->window();
    if (SnackBar *previous = current(window)) {
        previous->hide();
        previous->deleteLater();
    }
    auto *bar = new SnackBar(window, text, duration);
    bar->placeInWindow();
    bar->show();
    bar->raise();
    return bar;
}

SnackBar *SnackBar::current(QWidget *anchor)
{
    const QList<SnackBar *> bars = anchor->window()->findChildren<SnackBar *>(Qt::FindDirectChildrenOnly);
    for (SnackBar *bar : bars) {
        // A bar whose timer has fired remains a child until the event loop deletes it; this check
        // passes over it.
        if (bar->m_hideTimer.isActive())
            return bar;
    }
    return nullptr;
}

SnackBar::SnackBar(QWidget *window, const QString &text, std::chrono::milliseconds duration)
    : QWidget(window), m_label(new QLabel(text, this))
{
    const ColorScheme &c = colorScheme();
    m_label->setWordWrap(true);
    m_label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 14px; }").arg(c.onInverseSurface.name()));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_label);
    setAccessibleName(text);

    // A child widget gets no event of its own when its parent is resized, so the bar watches the
    // window to keep its place.
    window->installEventFilter(this);
    m_hideTimer.setSingleShot(true);
    // Precise: a coarse timer may end a few percent early.
    m_hideTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
    });
    m_hideTimer.start(duration);
}

QString SnackBar::text() const { return m_label->text(); }

std::chrono::milliseconds SnackBar::remainingTime() const
{
    return m_hideTimer.isActive() ? m_hideTimer.remainingTimeAsDuration() : std::chrono::milliseconds{0};
}

void SnackBar::placeInWindow()
{
    const QWidget *window = parentWidget();
    // A window 400 wide gives a bar of 400 - 2 * 16 = 368; from 672 on the width stays at 640,
    // centred.
    const int width = qMin(widestBar, window->width() - 2 * margin);
    // Wrapped text needs more height in a narrower bar; heightForWidth gives -1 when height does
    // not depend on width, and the size hint is used.
    const int height =
        layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - margin - height, width, height);
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeInWindow();
    // The base class returns false, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorScheme().inverseSurface);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

} // namespace vantra
