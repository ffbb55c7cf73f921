/*
 * Turns termination signals into a call from the Qt event loop. The constructor makes a socket
 * pair, listens at one end and installs the handler; onSignal() writes to the other end, and the
 * notifier's slot calls what watch() stored. A signal read while no listener is set has no effect.
 */
#include "posix_signals.h"

#include "core/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantra {
namespace {

// The write end for the handler, the read end for the notifier. One pair per process.
int ends[2] = {-1, -1};

void onSignal(int)
{
    // The handler may interrupt code that is about to read errno, so write() must not leave its
    // own value there.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(ends[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

PosixSignals::PosixSignals()
{
    // A later object reuses the pair. Non-blocking ends keep the handler from stalling on a full
    // buffer and let the draining loop below stop.
    if (ends[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        console::error(QStringLiteral("Cannot watch for termination signals: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(ends[1], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        // Signals pending together are drained together and lead to one call.
        char bytes[16];
        while (::read(ends[1], bytes, sizeof bytes) > 0) {
        }
        if (m_onEnd)
            m_onEnd();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

PosixSignals::~PosixSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void PosixSignals::watch(std::function<void()> onEnd)
{
    m_onEnd = std::move(onEnd);
}

} // namespace vantra
