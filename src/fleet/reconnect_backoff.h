#pragma once

#include <chrono>
#include <random>

namespace vantra {

// The wait before the next attempt to reach the broker: doubling from one second up to a minute,
// each wait drawn at random from its upper half, so that a thousand displays that lost the broker
// at the same moment do not all knock again at the same moment. A connection that held resets it.
class ReconnectBackoff final
{
public:
    static constexpr std::chrono::milliseconds first{1000};
    static constexpr std::chrono::milliseconds ceiling{60000};

    std::chrono::milliseconds next();
    void reset() { m_failures = 0; }

private:
    int m_failures = 0;
    std::mt19937 m_random{std::random_device{}()};
};

} // namespace vantra
