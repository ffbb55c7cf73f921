#pragma once

#include <QWidget>

class QLineEdit;

namespace vantra {

// A single-line text field in the theme's outlined style: a rounded outline
// around a line edit, with a label that sits inside the outline while the field
// is empty and unfocused and floats onto its top edge otherwise. The label is
// also the line edit's accessible name.
class OutlinedTextField final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutlinedTextField)

public:
    explicit OutlinedTextField(const QString &label, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QLineEdit *lineEdit() const { return m_edit; }
    bool isLabelFloating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRectF outlineRect() const;
    QFont floatingLabelFont() const;

    QString m_label;
    QLineEdit *m_edit;
};

} // namespace vantra
