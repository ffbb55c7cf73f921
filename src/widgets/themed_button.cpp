#include "themed_button.h"

#include "theme.h"

#include <QKeyEvent>

namespace vantra {
namespace {

QString styleSheetFor(ThemedButton::Kind kind)
{
    const ColorScheme &c = colorScheme();
    QColor background, text;
    QString shape = QStringLiteral("border-radius: 20px; padding: 8px 24px; min-height: 24px;"
                                   "font-size: 14px; font-weight: bold;");
    switch (kind) {
    case ThemedButton::Kind::Filled:
        background = c.primary;
        text = c.onPrimary;
        break;
    case ThemedButton::Kind::Tonal:
        background = c.secondaryContainer;
        text = c.onSecondaryContainer;
        break;
    case ThemedButton::Kind::Icon:
        background = Qt::transparent;
        text = c.onSurface;
        shape = QStringLiteral("border-radius: 20px; min-width: 36px; min-height: 36px; padding: 0px;"
                               "font-size: 22px;");
        break;
    }
    const QColor hover = kind == ThemedButton::Kind::Icon ? c.surfaceVariant : background.lighter(108);
    const QColor pressed =
        kind == ThemedButton::Kind::Icon ? c.surfaceVariant.darker(108) : background.darker(110);
    // The border is always there, so that the focus ring does not make the button jump.
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: 2px solid transparent; %3 }"
                          "QPushButton:hover { background-color: %4; }"
                          "QPushButton:pressed { background-color: %5; }"
                          "QPushButton:focus { border-color: %6; }"
                          "QPushButton:disabled { background-color: %7; color: %8; }")
        .arg(background.name(QColor::HexArgb), text.name(), shape, hover.name(QColor::HexArgb),
             pressed.name(QColor::HexArgb), c.onSurface.name(), c.surfaceVariant.name(), c.outline.name());
}

} // namespace

ThemedButton::ThemedButton(const QString &text, Kind kind, QWidget *parent)
    : QPushButton(text, parent), m_kind(kind)
{
    setStyleSheet(styleSheetFor(kind));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
}

void ThemedButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace vantra
