#include "fleet/answer_throttle.h"

namespace vantra {

AnswerThrottle::AnswerThrottle(std::chrono::milliseconds interval, std::function<void(const QString &)> answer,
                               QObject *parent)
    : QObject(parent), m_answer(std::move(answer))
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(interval);
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        if (!m_pending)
            return;
        m_pending = false;
        answerNow(std::exchange(m_pendingId, QString()));
    });
}

void AnswerThrottle::request(const QString &requestId)
{
    if (m_quiet.isActive()) {
        m_pending = true;
        m_pendingId = requestId;
        return;
    }
    answerNow(requestId);
}

void AnswerThrottle::answerNow(const QString &requestId)
{
    m_quiet.start();
    m_answer(requestId);
}

} // namespace vantra
