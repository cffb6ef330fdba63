#pragma once

#include "app/painting_settles.h"
#include "banner/banner_endpoints.h"
#include "directory/directory_endpoints.h"
#include "directory/directory_query.h"
#include "player/playback_core.h"
#include "stations/station.h"

#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

class Companion;
class CustomWebPage;
class DirectorySearch;
class RecordingControl;
class MprisService;
class QNetworkAccessManager;
class QNetworkReply;
class QWebEngineView;
class TitleBar;

// The main window: holds the program's state and owns every other object. Its methods are the
// operations of each subsystem; they are defined in that subsystem's folder and stay short,
// calling plain code that knows nothing of widgets.
class RadioPlayer : public QMainWindow {
    Q_OBJECT

public:
    // The endpoints default to the built-in addresses; tests point them elsewhere.
    explicit RadioPlayer(BannerEndpoints endpoints = BannerEndpoints::built_in(),
                         DirectoryEndpoints directory_endpoints = DirectoryEndpoints::built_in());
    ~RadioPlayer() override;

    // Shell (app/)
    void on_load_finished(bool ok);
    // Gives up the desktop's media-control name on the session bus, for a copy started next.
    void leave_bus();
    // Makes the web view and its page and loads the program's page, ui.html (at start, and when
    // a hidden window shows again); lets them go, and with them the page's renderer, while the
    // window is hidden.
    void make_page_view(const QUrl& page_url);
    void let_page_go();
    // Runs one statement in the page's main world, fire-and-forget; dropped while there is no
    // page.
    void call_page(const QString& statement);

    // Banner (banner/)
    void fetch_dynamic_banner();
    void on_banner_downloaded(QNetworkReply* reply);
    void inject_banner(const QByteArray& body);
    void open_advertiser_page();

    // Station library (stations/)
    [[nodiscard]] nuvelta::StationList load_stations();
    void save_stations();
    void refresh_html_list();
    void show_context_menu(std::int64_t index);

    // Station directory (directory/). Results are referred to by their position in the last
    // result list; the page never hands over an address.
    void search_directory(const nuvelta::DirectoryQuery& query);
    void more_directory_results();
    void play_directory_result(std::int64_t position);
    void add_directory_result(std::int64_t position);

    // Page bridge (bridge/)
    void handle_web_command(const QString& host, const QString& cmd);

    // Playback (playback/): forwarded to the playback core, which owns what plays.
    void play_current();
    void play_next();
    void play_prev();
    void play_radio();
    void pause_radio();
    void stop_radio();
    void update_time();
    void play_station(std::int64_t index);
    void set_volume(std::int64_t percent);
    void toggle_mute();
    void show_volume();
    // A volume from the desktop's media controls: the page's volume command, then the page's
    // slider and mute button shown the new level and mute.
    void set_volume_from_desktop(std::int64_t percent);

    // The playback core: what plays, its state, title, volume and mute.
    [[nodiscard]] PlaybackCore& playback() { return core; }

    // State. Public so that the page bridge, the tests and the fuzzers can read it; only the
    // methods above change it.
    nuvelta::StationList stations;

private:
    // Before the fields below, which are the core's own.
    PlaybackCore core{stations};

public:
    std::int64_t& current_station_idx = core.fields().list_index;
    std::int64_t& play_time = core.fields().elapsed;
    bool& _is_muted = core.fields().muted;
    std::int64_t& _cached_vol = core.fields().volume;
    // The media player and its audio output: made on the turn of the event loop after the page's
    // first load has drawn the list, or earlier by the first command that needs them.
    MediaStack& media = core.media();
    // When the view has stopped painting after the first load handed over the list.
    PaintingSettles first_drawing{100, 1000};
    // The elapsed clock.
    QTimer& timer = core.clock();
    TitleBar* title_bar = nullptr;
    // Null while the window is hidden and plays on (see BackgroundPlay).
    QWebEngineView* browser = nullptr;
    CustomWebPage* web_page = nullptr;
    QNetworkAccessManager* network_manager = nullptr;
    // The Keşfet view's searches and results; it asks nothing before the page's first search.
    std::unique_ptr<DirectorySearch> directory;
    // The player on the session bus for the desktop's media controls; made last, once the
    // state it shows exists.
    std::unique_ptr<MprisService> mpris;
    // The settings, the sleep timer, playing on in the background, the recently heard titles and
    // the rest that keeps the listener company.
    std::unique_ptr<Companion> companion;
    // Records what plays, a file per title ("Kaydet").
    std::unique_ptr<RecordingControl> recording;

signals:
    // Every page call, as the statement handed to the page (none while there is no page). The
    // page never answers; this lets tests and benchmarks see what the page was told.
    void page_called(const QString& statement);
    // The title on the air as the stream names it, whenever it changes; empty when there is none
    // (another station, a pause, a stop).
    void now_playing_changed(const QString& title);
    // The station list was rendered anew.
    void station_list_changed();

private:
    const BannerEndpoints endpoints;
    // Set while stations.json holds what a save would not write back as it stands (it could not
    // be used, or some of its values would change): the first save keeps a copy first.
    bool keep_original_file = false;
};
