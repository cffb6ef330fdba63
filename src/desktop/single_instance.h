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
        // Another copy holds the lock, did not answer and did not go.
        Refused,
    };

    // A second start waits this long in all for the copy that holds the lock to answer on the
    // bus or to let the lock go (one closed a moment ago may still be tearing down), looking
    // again this often, at most this many times.
    static constexpr int WAIT_MS = 10000;
    static constexpr int RETRY_INTERVAL_MS = 100;
    static constexpr int MAX_TRIES = WAIT_MS / RETRY_INTERVAL_MS;

    explicit SingleInstance(const QString& lock_path = default_lock_path());

    // Takes the lock, or asks the copy that holds it to raise its window over the session bus,
    // and takes the lock after all if that copy goes within `wait_ms`.
    [[nodiscard]] Outcome claim(int wait_ms = WAIT_MS);

    // Lets the lock go while this process still runs, so that a start after this one's window
    // has closed need not wait for the rest of its teardown.
    void release();

    [[nodiscard]] static QString default_lock_path();

private:
    [[nodiscard]] bool take_lock();

    QLockFile lock;
};
