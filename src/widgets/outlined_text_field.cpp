/*
 * Draws the outline and the label itself and leaves the typing to a frameless child line edit laid
 * out inside the outline. Whether the label floats is not stored but worked out from the edit's
 * focus and text at each paint, so a change of either has to trigger a repaint. The outline's
 * place follows from the height of the floating label's font, which the layout margins, the size
 * hint and the painting all build on.
 */
#include "outlined_text_field.h"

#include "theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace vantra {
namespace {

constexpr int outlineHeight = 56;
constexpr int horizontalPadding = 16;
constexpr qreal cornerRadius = 4.0;

} // namespace

OutlinedTextField::OutlinedTextField(const QString &label, QWidget *parent)
    : QWidget(parent), m_label(label), m_edit(new QLineEdit(this))
{
    m_edit->setFrame(false);
    m_edit->setAccessibleName(label);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette editPalette = m_edit->palette();
    // The resting label is painted by this widget, beneath its child, and shows only because the
    // edit has no background of its own.
    editPalette.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(editPalette);
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; font-size: 16px; }"));
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, [this] { update(); });

    // The top margin leaves room for the half of the floating label that stands above the outline.
    const int top = int(outlineRect().top());
    auto *layout = new QHBoxLayout(this);
    // At the hinted height of top + 56 the edit gets 52 pixels, 2 short of the outline's box above
    // and below.
    layout->setContentsMargins(horizontalPadding, top + 2, horizontalPadding, 2);
    layout->addWidget(m_edit);

    setFocusProxy(m_edit);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool OutlinedTextField::isLabelFloating() const { return m_edit->hasFocus() || !m_edit->text().isEmpty(); }

QSize OutlinedTextField::sizeHint() const { return {280, int(outlineRect().top()) + outlineHeight}; }

QSize OutlinedTextField::minimumSizeHint() const { return {120, sizeHint().height()}; }

QFont OutlinedTextField::floatingLabelFont() const
{
    QFont font = this->font();
    font.setPixelSize(12);
    return font;
}

QRectF OutlinedTextField::outlineRect() const
{
    // The label's middle lies on the outline's top edge. With a label 15 pixels high, top is 7.5;
    // the half-pixel inset makes it 8, and the height hint becomes 8 + 56 = 64.
    const qreal top = QFontMetricsF(floatingLabelFont()).height() / 2.0;
    return QRectF(1.0, top, width() - 2.0, outlineHeight).adjusted(0.5, 0.5, -0.5, -0.5);
}

void OutlinedTextField::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = colorScheme();
    const bool focused = m_edit->hasFocus();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF outline = outlineRect();
    painter.setPen(QPen(focused ? c.primary : c.outline, focused ? 2.0 : 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, cornerRadius, cornerRadius);

    const QColor labelColor = focused ? c.primary : c.onSurfaceVariant;
    if (isLabelFloating()) {
        const QFont font = floatingLabelFont();
        const QFontMetricsF metrics(font);
        // The gap is 8 pixels wider than the text, which is centred in it. It therefore starts 4
        // pixels early, and the text begins horizontalPadding from the outline's left edge.
        const qreal left = outline.left() + horizontalPadding - 4;
        const QRectF gap(left, 0, metrics.horizontalAdvance(m_label) + 8, metrics.height());
        // The label interrupts the outline: the background is painted over the line behind it.
        painter.fillRect(gap, palette().color(backgroundRole()));
        painter.setFont(font);
        painter.setPen(labelColor);
        painter.drawText(gap, Qt::AlignCenter, m_label);
    } else {
        QFont font = m_edit->font();
        painter.setFont(font);
        painter.setPen(labelColor);
        const QRect textArea = m_edit->geometry();
        painter.drawText(QRectF(textArea).adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    }
}

bool OutlinedTextField::eventFilter(QObject *watched, QEvent *event)
{
    // Focus goes to the edit, not to this widget, so its events are watched here to redraw the
    // colours and the label. They are not consumed: the edit still handles them.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

} // namespace vantra
