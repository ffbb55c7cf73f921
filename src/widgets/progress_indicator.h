#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace vantra {

// An indeterminate circular progress indicator: an arc that turns and
// breathes in the theme's primary colour. It animates only while visible.
class ProgressIndicator final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressIndicator)

public:
    explicit ProgressIndicator(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_frameTimer;
    QElapsedTimer m_clock;
};

} // namespace vantra
