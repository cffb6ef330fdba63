#pragma once

#include <QObject>
#include <QString>

#include <memory>

class BackgroundPlay;
class ListHint;
class NetworkWatch;
class RadioPlayer;
class RecentlyHeard;
class SleepGuard;
class SleepTimer;
class TitleNotifier;
class UserSettings;

// What keeps the listener company, beside the play: the lasting choices, the sleep timer, playing
// on with the window closed, title notifications, the stream let go for the machine's sleep, the
// network's return, the recently heard titles and the first-start line. It owns each of them and
// wires them to the playback core, to the page and to each other; they keep no copy of what plays.
class Companion : public QObject {
    Q_OBJECT

public:
    // Makes what the window needs before it reads the list and makes its page view: the
    // settings, the sleep timer, the recently heard titles (read from history.json here) and the
    // list hint, which hears how the list was read.
    explicit Companion(RadioPlayer& window);
    ~Companion() override;

    // Makes the rest, once the window has its page view (BackgroundPlay makes it anew from the
    // page's address) and its media controls are on the bus: these follow the play after them.
    void join_window();
    // Lets go, before the window halts the play, of what follows the play and asks the desktop
    // (the sleep guard closes its inhibitor on the system bus here, while the play is still
    // whole), and keeps the sleep timer from acting on the play or the page from now on.
    void wind_down();

    // The page's state of each feature, after each load of the page.
    void show_on_page();
    // The settings panel's `setting/<name>/<0|1>` command.
    void change_setting(const QString& argument);

    // Made in this order, the first two and the last two at once, the rest in join_window (null
    // until then); they go in the reverse order.
    // The user's lasting choices (the settings panel's switches).
    std::unique_ptr<UserSettings> user_settings;
    // Fades out and stops what plays after the minutes the user chose.
    std::unique_ptr<SleepTimer> sleep_timer;
    // Playing on with the window closed, when the user asked for it.
    std::unique_ptr<BackgroundPlay> background_play;
    // None of these three asks anything of the desktop before it is first needed.
    // A change of the title on the air as a desktop notification, when the user asked for it.
    std::unique_ptr<TitleNotifier> title_notifier;
    // The stream let go before the machine sleeps, and opened again on waking.
    std::unique_ptr<SleepGuard> sleep_guard;
    // A station waiting to reconnect opened again at once when the network comes back.
    std::unique_ptr<NetworkWatch> network_watch;
    // The titles heard on the air ("Son çalınanlar"), kept in history.json.
    std::unique_ptr<RecentlyHeard> history;
    // Whether the page says that the list holds example stations.
    std::unique_ptr<ListHint> list_hint;

private:
    void show_settings();
    void show_list_hint();

    RadioPlayer& window;
};
