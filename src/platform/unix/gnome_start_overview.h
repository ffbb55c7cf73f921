#pragma once

#include "platform/api/start_overview.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <chrono>

namespace vantra {

// Leaves GNOME Shell's overview of its start through org.gnome.Shell's OverviewActive on the
// session bus, a property that GNOME Shell lets any program of the session set. Nothing else
// leaves it there: GNOME Shell 43 closes its overview for its own launchers only, not when a
// program's window is activated, with a launcher's activation token or not, and it has no
// setting that keeps it closed at the start.
class GnomeStartOverview final : public QObject, public StartOverview
{
    Q_OBJECT

public:
    // How long after leave() an overview that opens is taken for the one of the shell's start.
    static constexpr std::chrono::milliseconds defaultWatchTime{30000};

    explicit GnomeStartOverview(QDBusConnection bus = QDBusConnection::sessionBus(),
                                std::chrono::milliseconds watchTime = defaultWatchTime);

    void leave() override;
    // Still waiting for the overview of the shell's start.
    bool isWatching() const { return m_state == State::watching; }

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                             const QStringList &invalidated);

private:
    QCoro::Task<> leaveIfOpen();
    QCoro::Task<> leaveNow();
    void stopWatching();

    enum class State { idle, watching, done };

    QDBusConnection m_bus;
    QTimer m_watchEnd;
    State m_state = State::idle;
};

} // namespace vantra
