#include "wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace nuvelta::test {

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    if (done())
        return true;
    const QDeadlineTimer deadline(timeout_ms, Qt::PreciseTimer);
    QEventLoop loop;
    // A short poll rather than a signal: the condition may depend on anything, and the timer
    // lets the loop block in the dispatcher when nothing else is pending.
    QTimer poll;
    poll.setInterval(2);
    bool held = false;
    poll.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // As QtTest's waits do: objects released with deleteLater() go while the test waits.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Single-shot, restarted only after the check: a condition that waits itself (a
        // script's answer, say) runs a nested loop, in which this timer must not check again.
        held = done();
        if (held || deadline.hasExpired())
            loop.quit();
        else
            poll.start();
    });
    poll.start();
    loop.exec();
    return held;
}

void spin(int ms) {
    (void)wait_until([] { return false; }, ms);
}

} // namespace nuvelta::test
