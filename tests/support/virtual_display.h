#pragma once

#include <QTest>

namespace vantra::test {

// scripts/test.sh starts the virtual display and exports VANTRA_VIRTUAL_DISPLAY=1: a display
// that is then missing or not as expected is a failure, since CTest counts a skip as a pass.
inline bool virtualDisplayPromised()
{
    return qEnvironmentVariable("VANTRA_VIRTUAL_DISPLAY") == QLatin1String("1");
}

} // namespace vantra::test

// Ends the test when the condition does not hold: a failure under the test command, a skip
// with the message when run by hand without the virtual display.
#define VANTRA_REQUIRE_DISPLAY(condition, message)                                                           \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            if (vantra::test::virtualDisplayPromised())                                                      \
                QFAIL(message);                                                                              \
            QSKIP(message);                                                                                  \
        }                                                                                                    \
    } while (false)
