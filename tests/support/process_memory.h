#pragma once

#include <QList>

#include <sys/types.h>

namespace nuvelta::test {

// The proportional set size, in kB, of a process and of each of its descendants (the web
// engine's helper processes), from /proc/<pid>/smaps_rollup.
struct ProcessTreeMemory {
    qint64 own_kb = 0;
    qint64 descendants_kb = 0;
    int descendants = 0;
    [[nodiscard]] qint64 total_kb() const { return own_kb + descendants_kb; }
};

[[nodiscard]] ProcessTreeMemory process_tree_memory(pid_t root);
[[nodiscard]] QList<pid_t> descendants_of(pid_t root);

} // namespace nuvelta::test
