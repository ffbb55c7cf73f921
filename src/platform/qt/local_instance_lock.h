#pragma once

#include "platform/api/instance_lock.h"

#include <QLocalServer>
#include <QLockFile>

#include <memory>

namespace vantra {

// A lock file in the user's runtime folder (on Windows the user's temporary folder) decides
// which process runs; the running one listens on a local socket beside it (on Windows a named
// pipe) for later starts. A lock left by a process that no longer exists counts as free:
// QLockFile checks the process named in it, and when that id has been taken by a live process
// since, the silence on the socket tells. A later start writes one line, the command or "raise",
// and the running one answers "ok" before it carries the command out. A question is a line that
// starts with "?"; its answer is one line.
class LocalInstanceLock final : public InstanceLock
{
public:
    // `name` tells programs apart; tests give their own.
    explicit LocalInstanceLock(QString name);

    QCoro::Task<bool> claim(RequestListener onAnotherStart) override;
    QCoro::Task<bool> send(QString command) override;
    QCoro::Task<std::optional<QByteArray>> ask(QString question) override;
    void answerWith(Answerer answerer) override;

    // Where the lock is kept.
    QString lockFile() const;

private:
    void listen(RequestListener onAnotherStart);

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    // Shared with the server's connections, so that it may be set after the claim.
    std::shared_ptr<Answerer> m_answerer = std::make_shared<Answerer>();
};

} // namespace vantra
