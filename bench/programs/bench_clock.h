#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <ctime>

namespace nuvelta::bench {

// CLOCK_MONOTONIC in nanoseconds: the clock the runner reads too, so its marks and ours compare.
inline long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// One line to the runner: `<event> <monotonic ns> [detail]`, flushed at once.
inline void report(const char* event, long long at, const QString& detail = {}) {
    std::printf("%s %lld %s\n", event, at, detail.toUtf8().constData());
    std::fflush(stdout);
}

// A script that waits until `condition` (an expression) holds in the page, lets two animation
// frames pass, so the frame that shows it has been drawn, and then sets the document title to
// `mark:<rows>`. The title change reaches the program as QWebEnginePage::titleChanged; this
// needs nothing of the page beyond its rows' class.
inline QString observer_script(const QString& condition, const QString& mark) {
    return QStringLiteral(
               "(function () {"
               "  const done = () => requestAnimationFrame(() => {"
               "    document.title = '%2:' + document.querySelectorAll('.row').length; });"
               "  const poll = () => { if (%1) requestAnimationFrame(done);"
               "                       else requestAnimationFrame(poll); };"
               "  poll();"
               "})();")
        .arg(condition, mark);
}

} // namespace nuvelta::bench
