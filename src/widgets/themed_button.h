#pragma once

#include <QPushButton>

namespace vantra {

// A push button in one of the theme's button styles. Return and Enter click it
// as Space does, so that every page can be worked from the keyboard alone.
class ThemedButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemedButton)

public:
    enum class Kind {
        Filled, // the page's main actions: primary on onPrimary
        Tonal,  // secondary actions: secondaryContainer on onSecondaryContainer
        Icon,   // a glyph without a background, such as the title bar's back arrow
    };

    ThemedButton(const QString &text, Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Kind m_kind;
};

} // namespace vantra
