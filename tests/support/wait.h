#pragma once

#include <QtTest/qtestcase.h>

#include <functional>

namespace nuvelta::test {

// Runs the event loop until `done` holds or the time is up; true if it holds. QtTest's own
// waits sleep 10 ms between passes of the loop, and the web view's browser side, which runs
// on this thread, needs hundreds of passes to load a page: a load took seconds instead of a
// tenth of one. This loop never sleeps while events are pending.
[[nodiscard]] bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);

// Runs the event loop for `ms`, without sleeping either.
void spin(int ms);

} // namespace nuvelta::test

// QTRY_VERIFY and QTRY_COMPARE on the loop above: they wait until the expression holds, then
// check it the QtTest way, so a failure reports the values.
#define NUVELTA_TRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                             \
    do {                                                                                           \
        (void)::nuvelta::test::wait_until([&] { return bool(expr); }, timeout);                    \
        QVERIFY(expr);                                                                             \
    } while (false)
#define NUVELTA_TRY_VERIFY(expr) NUVELTA_TRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#define NUVELTA_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                \
    do {                                                                                           \
        (void)::nuvelta::test::wait_until([&] { return bool((actual) == (expected)); }, timeout);  \
        QCOMPARE(actual, expected);                                                                \
    } while (false)
#define NUVELTA_TRY_COMPARE(actual, expected)                                                      \
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
