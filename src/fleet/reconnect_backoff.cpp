/*
 * Turns the number of calls since reset() into a random wait.
 */
#include "fleet/reconnect_backoff.h"

#include <algorithm>

namespace vantra {

std::chrono::milliseconds ReconnectBackoff::next()
{
    // The shift is capped at 10; from the seventh call on, 64000 or more is cut to 60000.
    const auto bound = std::min<long long>(ceiling.count(), first.count() << std::min(m_failures, 10));
    ++m_failures;
    std::uniform_int_distribution<long long> draw(bound / 2, bound);
    return std::chrono::milliseconds(draw(m_random));
}

} // namespace vantra
