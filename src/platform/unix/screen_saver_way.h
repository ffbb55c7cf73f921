#pragma once

#include "platform/api/screen_saver_inhibitor.h"

#include <functional>
#include <utility>

namespace vantra {

// One of the ways a Linux desktop offers to hold off its screen saver. After each request to
// inhibit it tells whether that held: a desktop offers some of the ways and not others.
class ScreenSaverWay : public ScreenSaverInhibitor
{
public:
    void setOutcomeListener(std::function<void(bool held)> listener) { m_outcome = std::move(listener); }

protected:
    void reportOutcome(bool held)
    {
        if (m_outcome)
            m_outcome(held);
    }

private:
    std::function<void(bool)> m_outcome;
};

} // namespace vantra
