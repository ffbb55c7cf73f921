#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace vantra {

// One running program per user session; a later start hands it what it was started for.
class InstanceLock
{
public:
    // What a later start asks of the running program: a command, or (empty) only to be seen.
    using RequestListener = std::function<void(const QString &command)>;
    // What the running program answers a later start's question with: one line of text.
    using Answerer = std::function<QByteArray(const QString &question)>;

    virtual ~InstanceLock() = default;

    // True when this process is the only one: it then hears of every later start through
    // onAnotherStart. False when another one runs: that one has been told of this start.
    virtual QCoro::Task<bool> claim(RequestListener onAnotherStart) = 0;
    // Hands the command to the running program without claiming anything. False when no
    // program runs, or it did not take the command.
    virtual QCoro::Task<bool> send(QString command) = 0;
    // Asks the running program a question and returns its answer; none when no program runs.
    virtual QCoro::Task<std::optional<QByteArray>> ask(QString question) = 0;
    // From now on the claimed program answers the later starts' questions with this.
    virtual void answerWith(Answerer answerer) = 0;
};

} // namespace vantra
