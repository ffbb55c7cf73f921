#pragma once

#include "platform/api/session_end.h"

#include <QSocketNotifier>

#include <memory>

namespace vantra {

// SIGTERM, SIGINT and SIGHUP as a request to end: the handler only writes a byte to a pipe,
// and the UI thread reads it through a socket notifier and calls the listener.
class PosixSignals final : public SessionEnd
{
public:
    PosixSignals();
    ~PosixSignals() override;

    void watch(std::function<void()> onEnd) override;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onEnd;
};

} // namespace vantra
