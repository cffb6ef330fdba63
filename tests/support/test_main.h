#pragma once

#include "player/media_environment.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

#include <unistd.h>

namespace nuvelta::test {

// Chromium's sandbox cannot run as root; only then is it switched off.
inline void prepare_environment() {
    if (::geteuid() == 0 &&
        !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(u"--no-sandbox"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox");
}

// Qt Multimedia's PulseAudio engine, a static of the library, stops its threaded main loop from
// the exit handlers while that loop may still be in an iteration, and libpulse then aborts
// ("io_events_please_scan == 0" in pa_mainloop_prepare). The verdict is in and the test's own
// objects and the application are gone by then, so the process ends without the libraries'
// static destructors.
[[noreturn]] inline void end_without_library_teardown(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace nuvelta::test

// `setup` runs first, while the process still has one thread and Qt has not started: what
// Chromium reads once per process (its flags) or what only a single thread may do goes there.
// The media back end's environment is the program's own, as main sets it.
#define NUVELTA_TEST_MAIN_WITH_SETUP(TestObject, setup)                                            \
    int main(int argc, char* argv[]) {                                                             \
        setup();                                                                                   \
        nuvelta::prepare_media_environment();                                                      \
        nuvelta::test::prepare_environment();                                                      \
        int status = 0;                                                                            \
        {                                                                                          \
            QApplication app(argc, argv);                                                          \
            TestObject test;                                                                       \
            status = QTest::qExec(&test, argc, argv);                                              \
        }                                                                                          \
        nuvelta::test::end_without_library_teardown(status);                                       \
    }

#define NUVELTA_TEST_MAIN(TestObject) NUVELTA_TEST_MAIN_WITH_SETUP(TestObject, [] {})
