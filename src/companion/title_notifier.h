#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class PlaybackCore;
class QWidget;
class UserSettings;

namespace nuvelta {

// A notification's body with the characters a notification server may read as markup escaped.
[[nodiscard]] QString notification_body(const QString& text);

} // namespace nuvelta

// Shows the title on the air as a desktop notification (org.freedesktop.Notifications on the
// session bus) when it changes while the window is not the active one and the user asked for
// it. Each replaces the last, so they never pile up. Nothing is asked of the bus before the
// first such title; then the server's capabilities once, the first title waiting for them.
// No call blocks, and a service that is missing or fails is not asked again for that title.
class TitleNotifier : public QObject {
    Q_OBJECT

public:
    // How long one Notify may take before it counts as failed.
    static constexpr std::chrono::milliseconds CALL_LIMIT{5000};

    TitleNotifier(PlaybackCore& core, const UserSettings& settings, const QWidget& window,
                  QObject* parent = nullptr);

private:
    struct Shown {
        QString title;
        QString station;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    void on_title(const QString& title);
    void notify(const Shown& shown);
    void ask_capabilities();
    // Sends the title that waited for a call, if it is still wanted now.
    void send_waiting();

    PlaybackCore& core;
    const UserSettings& settings;
    const QWidget& window;
    // The server's id of the notification shown last, which the next one replaces.
    uint shown_id = 0;
    // The last title on the air with its station, so that it is not shown twice in a row.
    std::optional<Shown> last;
    // Whether the server reads markup in the body; unknown until it has said so.
    std::optional<bool> body_markup;
    bool calling = false;
    // The newest title that came while a call was on its way: it waits for that call's id.
    std::optional<Shown> waiting;
};
