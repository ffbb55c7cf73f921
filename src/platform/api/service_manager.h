#pragma once

#include <chrono>

namespace vantra {

// The system's keeper of the program's process: told once that the program is up, and pinged
// while it lives, so that it restarts the program when it crashes or its UI thread freezes.
// Where the system restarts a hung program on its own (Windows), there are no pings.
class ServiceManager
{
public:
    virtual ~ServiceManager() = default;

    virtual void notifyReady() = 0;
    // How often the keeper wants a ping; zero when it wants none.
    virtual std::chrono::milliseconds pingInterval() const = 0;
    virtual void ping() = 0;
};

} // namespace vantra
