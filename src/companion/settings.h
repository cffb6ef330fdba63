#pragma once

#include <QObject>
#include <QSettings>

// The user's choices that outlive a run, in Qt's settings file under the XDG configuration
// directory (~/.config/nuvelta/nuvelta.conf). Both are off until the user turns them on, so
// that ✕ ends the program and nothing pops up unasked. The volume is not kept: it is per run.
class UserSettings : public QObject {
    Q_OBJECT

public:
    explicit UserSettings(QObject* parent = nullptr);

    // ✕ hides the window while the sound goes on.
    [[nodiscard]] bool keep_playing_on_close() const;
    void set_keep_playing_on_close(bool on);
    // A change of the title on the air is shown as a desktop notification.
    [[nodiscard]] bool notify_titles() const;
    void set_notify_titles(bool on);

signals:
    // After any choice changed.
    void changed();

private:
    void store(const QString& key, bool on);
    QSettings file;
};
