#pragma once

#include <QObject>

namespace vantra {

// An observable integer. Setting a different value notifies every listener
// before setValue returns; setting the value it already holds notifies nobody.
// Listeners connect to valueChanged with a context object and disconnect (or
// are disconnected with their context) when they go.
class ValueNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ValueNotifier)

public:
    explicit ValueNotifier(int initial = 0, QObject *parent = nullptr) : QObject(parent), m_value(initial) {}

    int value() const { return m_value; }
    void setValue(int value)
    {
        if (value == m_value)
            return;
        m_value = value;
        emit valueChanged(value);
    }

signals:
    void valueChanged(int value);

private:
    int m_value;
};

} // namespace vantra
