#pragma once

#include <functional>

namespace vantra {

// Tells the program that the system asks it to end (logout, shutdown, a service manager).
// The listener runs on the UI thread, once per request.
class SessionEnd
{
public:
    virtual ~SessionEnd() = default;

    virtual void watch(std::function<void()> onEnd) = 0;
};

} // namespace vantra
