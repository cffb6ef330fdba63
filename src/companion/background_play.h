#pragma once

#include "directory/directory_query.h"
#include "player/playback_state.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class RadioPlayer;
class UserSettings;

namespace nuvelta {

// What the page shows of the play, as JSON text for the page's restorePlayback: the station's
// text, "playing", "paused", "stopped" or "unreachable", the elapsed clock, the stream's state
// line, the title on the air, the volume, mute, and the list position that plays (-1 for none).
[[nodiscard]] QString playback_view_json(const PlaybackState& state);

// The page's views behind its tabs: Radyolarım, Keşfet, Son çalınanlar.
enum class PageView { List, Discover, History };
// The view command's argument: "list", "discover" or "history"; anything else is none.
[[nodiscard]] std::optional<PageView> parse_page_view(QStringView name);
// For the page's restoreView: {"view": "list"|"discover"|"history"}, with "search" (the text
// searched for) and "all" (every country) when the directory answered a search.
[[nodiscard]] QString page_view_json(PageView view, const std::optional<DirectoryQuery>& search);

} // namespace nuvelta

// Playing on with the window closed, when the user asked for it: ✕ (the title bar's or the
// window manager's) then hides the window, and the web page is let go while it is hidden, since
// a radio may play like that for hours. Showing the window again (a second start, the media
// controls' Raise, the tray) makes the page anew and tells it what plays. Quit, from the tray
// or the media controls, ends the program in either case. With the choice off, ✕ ends the
// program and nothing here does any work.
class BackgroundPlay : public QObject {
    Q_OBJECT

public:
    // How long after the page was let go the memory it freed is handed back to the system.
    static constexpr int RETURN_MEMORY_AFTER_MS = 3000;

    BackgroundPlay(RadioPlayer& window, const UserSettings& settings);
    ~BackgroundPlay() override;

    // Ends the program, whether the window shows or not.
    void quit();
    // Brings the window back, with its page, to the front.
    void show_window();

    // The view the page shows, as its commands tell; the page made anew opens it again.
    void note_view(nuvelta::PageView view) { open_view = view; }
    [[nodiscard]] nuvelta::PageView noted_view() const { return open_view; }

    // The window is hidden and plays on; its page is gone until it shows again.
    [[nodiscard]] bool in_background() const { return hidden; }
    // The tray's icon, where the desktop has a tray and the icon is wanted; null otherwise.
    [[nodiscard]] QSystemTrayIcon* tray() const { return tray_icon.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void go_background();
    void come_back();
    // Makes or drops the tray as the choice and the window's state want it.
    void follow_settings();
    void make_tray();
    void follow_play(const nuvelta::PlaybackState& state);

    RadioPlayer& window;
    const UserSettings& settings;
    // Where the page came from at start: it comes back from there.
    const QUrl page_url;
    bool hidden = false;
    nuvelta::PageView open_view = nuvelta::PageView::List;
    bool quitting = false;
    std::unique_ptr<QMenu> tray_menu;
    std::unique_ptr<QSystemTrayIcon> tray_icon;
    QAction* play_pause = nullptr;
};
