#include "reply_end.h"

#include <QCoroSignal>
#include <QNetworkReply>
#include <QPointer>

namespace vantra {
namespace {

// Relays the reply's end through a queued connection.
class ReplyEnd final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReplyEnd)

public:
    ReplyEnd() = default;

signals:
    void ended();
};

} // namespace

QCoro::Task<bool> replyEnded(QNetworkReply &reply)
{
    const QPointer<QNetworkReply> alive(&reply);
    if (reply.isFinished())
        co_return true;
    ReplyEnd end;
    QObject::connect(&reply, &QNetworkReply::finished, &end, &ReplyEnd::ended, Qt::QueuedConnection);
    QObject::connect(&reply, &QObject::destroyed, &end, &ReplyEnd::ended, Qt::QueuedConnection);
    co_await qCoro(&end, &ReplyEnd::ended);
    co_return !alive.isNull();
}

} // namespace vantra

#include "reply_end.moc"
