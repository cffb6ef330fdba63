#pragma once

#include <QByteArray>

namespace nuvelta::test {

// Catches everything written to this process's standard output (file descriptor 1, so C stdio
// and direct writes alike) from construction until stop(). Meanwhile Qt's messages go to
// standard error, not through QtTest's logger. QtTest reports results on standard output too:
// check what was caught only after stop(), never with QtTest macros inside the capture.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // What has been written so far.
    [[nodiscard]] QByteArray text() const;
    // Gives standard output back and returns what was written.
    QByteArray stop();

private:
    int saved_fd = -1;
    int capture_fd = -1;
    QByteArray caught;
};

} // namespace nuvelta::test
