#include "stdout_capture.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace nuvelta::test {

namespace {

QtMessageHandler previous_handler = nullptr;

// QtTest's own handler logs on standard output; while it is captured, messages go to
// standard error instead, so that only what the code under test writes is caught.
void to_stderr(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString line = qFormatLogMessage(type, context, message);
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
}

} // namespace

StdoutCapture::StdoutCapture() {
    previous_handler = qInstallMessageHandler(to_stderr);
    std::fflush(stdout);
    char name[] = "/tmp/nuvelta-stdout.XXXXXX";
    capture_fd = ::mkstemp(name);
    if (capture_fd < 0)
        qFatal("no file to catch standard output in");
    ::unlink(name);
    saved_fd = ::dup(STDOUT_FILENO);
    if (saved_fd < 0 || ::dup2(capture_fd, STDOUT_FILENO) < 0)
        qFatal("standard output cannot be redirected");
}

StdoutCapture::~StdoutCapture() {
    stop();
}

QByteArray StdoutCapture::text() const {
    if (capture_fd < 0)
        return caught;
    std::fflush(stdout);
    struct stat status {};
    if (::fstat(capture_fd, &status) != 0)
        return {};
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    // pread leaves the offset alone, which the redirected descriptor shares for its writes.
    const ssize_t got = ::pread(capture_fd, bytes.data(), size_t(bytes.size()), 0);
    bytes.truncate(got < 0 ? 0 : qsizetype(got));
    return bytes;
}

QByteArray StdoutCapture::stop() {
    if (capture_fd < 0)
        return caught;
    caught = text();
    ::dup2(saved_fd, STDOUT_FILENO);
    qInstallMessageHandler(previous_handler);
    ::close(saved_fd);
    ::close(capture_fd);
    saved_fd = capture_fd = -1;
    return caught;
}

} // namespace nuvelta::test
