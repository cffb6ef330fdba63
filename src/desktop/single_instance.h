#pragma once

#include <QLockFile>
#include <QString>

// One player per user: a lock file in the user's runtime directory (in /tmp, named with the
// user's id, where there is none) decides which start is the first. Copies started in different
// directories share it, since the desktop entry's copy and one from a shell may use the same
// stations. A lock left by a process that is gone is taken over.
class SingleInstance {
public:
    enum class Outcome {
        // This process holds the lock and goes on.
        First,
        // Another copy runs and was asked to bring its window to the front.
        RaisedFirst,
        // Another copy runs and could not be reached.
        Refused,
    };

    explicit SingleInstance(const QString& lock_path = default_lock_path());

    // Takes the lock, or asks the copy that holds it to raise its window (over the session
    // bus, waiting up to `raise_timeout_ms` for it to be there).
    [[nodiscard]] Outcome claim(int raise_timeout_ms = 10000);

    [[nodiscard]] static QString default_lock_path();

private:
    QLockFile lock;
};
