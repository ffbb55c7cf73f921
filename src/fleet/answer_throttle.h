#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace vantra {

// Answers at once, then at most once an interval: requests that come meanwhile are folded into
// one answer at the interval's end, which carries the newest request's id. So a flood of status
// or screenshot commands costs the display one answer a second, whatever the rate.
class AnswerThrottle final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnswerThrottle)

public:
    AnswerThrottle(std::chrono::milliseconds interval, std::function<void(const QString &requestId)> answer,
                   QObject *parent = nullptr);

    void request(const QString &requestId = {});

private:
    void answerNow(const QString &requestId);

    std::function<void(const QString &)> m_answer;
    QTimer m_quiet;
    bool m_pending = false;
    QString m_pendingId;
};

} // namespace vantra
