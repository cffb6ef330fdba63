#pragma once

#include "player/media_environment.h"

#include <QApplication>
#include <QTest>

#include <unistd.h>

namespace nuvelta::test {

// Chromium's sandbox cannot run as root; only then is it switched off.
inline void prepare_environment() {
    if (::geteuid() == 0 &&
        !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(u"--no-sandbox"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox");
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
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

#define NUVELTA_TEST_MAIN(TestObject) NUVELTA_TEST_MAIN_WITH_SETUP(TestObject, [] {})
