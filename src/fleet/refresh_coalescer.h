#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace vantra {

// Runs refreshes one at a time: a request while one runs is kept as the one waiting, and any
// further request joins that one. However many arrive, at most one load is in flight and one
// waits. After each load, done() is called with the id of the newest request it served; a load
// that fails is one console line, and the next waiting one still runs.
class RefreshCoalescer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RefreshCoalescer)

public:
    RefreshCoalescer(std::function<QCoro::Task<>()> refresh, std::function<void(const QString &requestId)> done,
                     QObject *parent = nullptr);

    void request(const QString &requestId);

private:
    QCoro::Task<> runWhileRequested();

    std::function<QCoro::Task<>()> m_refresh;
    std::function<void(const QString &)> m_done;
    bool m_running = false;
    bool m_waiting = false;
    QString m_waitingId;
};

} // namespace vantra
