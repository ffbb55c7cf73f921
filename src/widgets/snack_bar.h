#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;

namespace vantra {

// A brief message in a rounded box at the bottom of a window, over its
// content, that goes away by itself after its duration. A window shows one
// snack bar at a time: a new one replaces the one on show.
class SnackBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnackBar)

public:
    static constexpr std::chrono::milliseconds defaultDuration{4000};

    // Shows the text at the bottom of the anchor's window; the window owns the snack bar,
    // which deletes itself when its time is up.
    static SnackBar *showMessage(QWidget *anchor, const QString &text,
                                 std::chrono::milliseconds duration = defaultDuration);
    // The snack bar on show in the anchor's window, if any.
    static SnackBar *current(QWidget *anchor);

    QString text() const;
    // How long it stays visible from now on.
    std::chrono::milliseconds remainingTime() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SnackBar(QWidget *window, const QString &text, std::chrono::milliseconds duration);
    void placeInWindow();

    QLabel *m_label;
    QTimer m_hideTimer;
};

} // namespace vantra
