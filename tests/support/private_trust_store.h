#pragma once

#include <QSslCertificate>
#include <QString>

namespace nuvelta::test {

// GStreamer's HTTPS source trusts the system's certificate store and nothing a program can
// hand it, and a test must never change what the machine trusts. So the test process moves
// into user and mount namespaces of its own, where a bundle of the test's choosing can be
// bound over the store's file, seen by this process and its children alone.

// Call first in main, while the process still has one thread. Empty on success, else why
// the machine does not allow it.
[[nodiscard]] QString enter_private_namespaces();

// Binds a bundle holding `authority` alone over the system store's file. Empty on success.
[[nodiscard]] QString trust_only(const QSslCertificate& authority);

} // namespace nuvelta::test
