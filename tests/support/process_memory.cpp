/*
 * Measures a process tree's memory from /proc. It records every process's parent once, walks that
 * map breadth-first from the root to collect descendants, and sums each one's Pss value. Processes
 * that vanish or cannot be read count as 0 kB.
 */
#include "process_memory.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace nuvelta::test {

namespace {

qint64 pss_kb(pid_t pid) {
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

pid_t parent_of(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The command name in parentheses may hold spaces; the fields after it do not.
    const QByteArray text = stat.readAll();
    // Skips the last ')' and the space after it, so fields start at the state and the parent pid
    // is the second.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return pid_t(fields.value(1).toInt());
}

} // namespace

QList<pid_t> descendants_of(pid_t root) {
    QHash<pid_t, pid_t> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (numeric)
            parents.insert(pid, parent_of(pid));
    }
    QList<pid_t> found;
    // Each found pid is queued so its own children are found in turn; the root itself is never
    // listed.
    QList<pid_t> frontier{root};
    while (!frontier.isEmpty()) {
        const pid_t parent = frontier.takeFirst();
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if (it.value() == parent) {
                found.append(it.key());
                frontier.append(it.key());
            }
        }
    }
    return found;
}

ProcessTreeMemory process_tree_memory(pid_t root) {
    ProcessTreeMemory memory;
    memory.own_kb = pss_kb(root);
    for (const pid_t pid : descendants_of(root)) {
        memory.descendants_kb += pss_kb(pid);
        ++memory.descendants;
    }
    return memory;
}

} // namespace nuvelta::test
