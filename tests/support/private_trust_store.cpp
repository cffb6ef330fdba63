/*
 * Moves the process into its own user and mount namespaces, mapping its uid and gid to root there.
 * A temporary bundle can then be bind-mounted over the system CA file, so TLS clients in this
 * process and its children trust only one given authority. trust_only relies on the namespaces
 * enter_private_namespaces sets up.
 */
#include "private_trust_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace nuvelta::test {

namespace {

// Where Debian's GnuTLS, and so glib-networking, reads the trusted authorities.
constexpr const char* SYSTEM_STORE = "/etc/ssl/certs/ca-certificates.crt";

// Reads errno immediately, so it must follow the failing call before anything else can change
// errno.
QString failed(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// One write call: a short write counts as failure, and each proc map file takes its whole content
// in a single write.
bool write_proc(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

} // namespace

QString enter_private_namespaces() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    // The same user inside as outside, seen as root there: files keep their owners.
    if (!write_proc("/proc/self/setgroups", "deny"))
        return failed("/proc/self/setgroups");
    // Format is inside-id outside-id count: id 0 inside maps to the caller's one id outside.
    if (!write_proc("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1\n"))
        return failed("/proc/self/uid_map");
    // Written only after setgroups was denied, which the kernel requires of an unprivileged
    // process before a gid map.
    if (!write_proc("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1\n"))
        return failed("/proc/self/gid_map");
    // Nothing bound here may reach the machine's own mount namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making the mounts private");
    return {};
}

QString trust_only(const QSslCertificate& authority) {
    // Static, so the directory and the bound file stay for the rest of the process; each call
    // rewrites the same file.
    static QTemporaryDir dir;
    if (!dir.isValid())
        return QStringLiteral("no temporary directory for the bundle");
    QFile bundle(dir.filePath(QStringLiteral("ca-certificates.crt")));
    if (!bundle.open(QIODevice::WriteOnly) || bundle.write(authority.toPem()) < 0 ||
        !bundle.flush())
        return QStringLiteral("cannot write the bundle");
    bundle.close();
    // With the mounts made private, this bind is seen only inside the process's own mount
    // namespace.
    if (::mount(QFile::encodeName(bundle.fileName()).constData(), SYSTEM_STORE, nullptr, MS_BIND,
                nullptr) != 0)
        return failed("binding the bundle over the system store");
    return {};
}

} // namespace nuvelta::test
