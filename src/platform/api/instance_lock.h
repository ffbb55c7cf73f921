#pragma once

#include <QCoroTask>

#include <functional>

namespace vantra {

// One running program per user session.
class InstanceLock
{
public:
    virtual ~InstanceLock() = default;

    // True when this process is the only one: it then hears of every later start through
    // onAnotherStart. False when another one runs: that one has been told of this start.
    virtual QCoro::Task<bool> claim(std::function<void()> onAnotherStart) = 0;
};

} // namespace vantra
