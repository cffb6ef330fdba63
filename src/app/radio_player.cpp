#include "radio_player.h"

#include "app/resource_path.h"
#include "app/title_bar.h"
#include "bridge/custom_web_page.h"
#include "bridge/page_functions.h"
#include "companion/background_play.h"
#include "companion/list_hint.h"
#include "companion/network_watch.h"
#include "companion/recently_heard.h"
#include "companion/settings.h"
#include "companion/sleep_guard.h"
#include "companion/sleep_timer.h"
#include "companion/title_notifier.h"
#include "desktop/mpris_service.h"
#include "directory/directory_search.h"
#include "recording/recorder.h"
#include "recording/recording_control.h"

#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

RadioPlayer::RadioPlayer(BannerEndpoints endpoints, DirectoryEndpoints directory_endpoints)
    : directory(std::make_unique<DirectorySearch>(std::move(directory_endpoints)))
    , user_settings(std::make_unique<UserSettings>())
    , sleep_timer(std::make_unique<SleepTimer>())
    , history(std::make_unique<RecentlyHeard>(core))
    , list_hint(std::make_unique<ListHint>())
    , recording(std::make_unique<RecordingControl>(core, nuvelta::Recorder::default_root()))
    , endpoints(std::move(endpoints)) {
    setWindowTitle(QStringLiteral("Nuvelta - Profesyonel"));
    resize(380, 640);
    setMinimumSize(340, 550);
    setWindowFlags(Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("background-color: #0b0f13;"));

    stations = load_stations();
    nuvelta::fill_in_genres(stations);

    connect(&core, &PlaybackCore::page_call, this, &RadioPlayer::call_page);
    connect(&core, &PlaybackCore::title_changed, this, &RadioPlayer::now_playing_changed);
    connect(&core, &PlaybackCore::started, this, [this](const nuvelta::PlaybackSource& source) {
        // Each play of a result is told to the directory, as it asks its clients to do.
        if (source.kind != nuvelta::PlaybackSource::Kind::DirectoryResult)
            return;
        nuvelta::DirectoryStation played;
        played.stationuuid = source.directory_id;
        directory->report_play(played);
    });
    // The timer's end is a Stop like the user's; any stop of the play, the user's or a give-up,
    // leaves nothing to put to sleep.
    connect(sleep_timer.get(), &SleepTimer::seconds_left_changed, this,
            [this](std::int64_t seconds) { call_page(nuvelta::page::setSleepTimer(seconds)); });
    connect(sleep_timer.get(), &SleepTimer::gain_changed, &core, &PlaybackCore::set_output_gain);
    connect(sleep_timer.get(), &SleepTimer::time_up, this, &RadioPlayer::stop_radio);
    // The gain stays low until the player has let the stream go (a stop may wait on a stream
    // still opening), or a new play starts.
    connect(&core, &PlaybackCore::play_ended, sleep_timer.get(),
            [this] { sleep_timer->end_with_play(core.holds_stream()); });
    connect(&core, &PlaybackCore::stream_released, sleep_timer.get(), &SleepTimer::release_gain);
    connect(&core, &PlaybackCore::started, sleep_timer.get(), &SleepTimer::release_gain);
    connect(directory.get(), &DirectorySearch::view_changed, this,
            [this](const QString& json) { call_page(nuvelta::page::setDirectoryResults(json)); });
    connect(history.get(), &RecentlyHeard::view_changed, this,
            [this](const QString& json) { call_page(nuvelta::page::setHistory(json)); });
    connect(user_settings.get(), &UserSettings::changed, this, &RadioPlayer::show_settings);
    connect(list_hint.get(), &ListHint::changed, this, &RadioPlayer::show_list_hint);
    // The recorder is fed the stream as the core's own reader gets it.
    nuvelta::Recorder* recorder = &recording->recorder();
    connect(&core, &PlaybackCore::stream_began, recorder, &nuvelta::Recorder::stream_began);
    connect(&core, &PlaybackCore::stream_bytes, recorder, &nuvelta::Recorder::stream_bytes);
    connect(&core, &PlaybackCore::stream_title, recorder, &nuvelta::Recorder::stream_title);
    connect(&core, &PlaybackCore::stream_ended, recorder, &nuvelta::Recorder::stream_ended);
    connect(recording.get(), &RecordingControl::view_changed, this,
            [this](const QString& json) { call_page(nuvelta::page::setRecording(json)); });

    title_bar = new TitleBar(this);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title_bar);
    setCentralWidget(central);
    make_page_view(QUrl::fromLocalFile(resource_path(QStringLiteral("ui.html"))));

    connect(&first_drawing, &PaintingSettles::settled, &media, &MediaStack::make);

    mpris = std::make_unique<MprisService>(*this);
    background_play = std::make_unique<BackgroundPlay>(*this);
    // None of these asks anything of the desktop before it is first needed.
    title_notifier = std::make_unique<TitleNotifier>(core, *user_settings, *this);
    sleep_guard = std::make_unique<SleepGuard>(core);
    // A sleep timer that ran out while the machine slept ends the play before waking reopens it.
    connect(sleep_guard.get(), &SleepGuard::waking, sleep_timer.get(), &SleepTimer::check_now);
    network_watch = std::make_unique<NetworkWatch>(core);
}

void RadioPlayer::make_page_view(const QUrl& page_url) {
    if (browser)
        return;
    browser = new QWebEngineView(this);
    web_page = new CustomWebPage(this);
    browser->setPage(web_page);
    browser->setContextMenuPolicy(Qt::NoContextMenu);
    // The page needs none of these; switched off, markup that slipped through escaping could
    // not use them either. Commands keep needing a user action in the page; local files stay
    // reachable, since a frame beside the page may send commands too.
    QWebEngineSettings* settings = web_page->settings();
    for (const auto attribute :
         {QWebEngineSettings::JavascriptCanOpenWindows, QWebEngineSettings::JavascriptCanPaste,
          QWebEngineSettings::JavascriptCanAccessClipboard,
          QWebEngineSettings::AllowWindowActivationFromJavaScript,
          QWebEngineSettings::LocalContentCanAccessRemoteUrls,
          QWebEngineSettings::LocalStorageEnabled, QWebEngineSettings::PluginsEnabled,
          QWebEngineSettings::PdfViewerEnabled, QWebEngineSettings::WebGLEnabled,
          QWebEngineSettings::ScreenCaptureEnabled, QWebEngineSettings::NavigateOnDropEnabled,
          QWebEngineSettings::AutoLoadIconsForPage, QWebEngineSettings::DnsPrefetchEnabled})
        settings->setAttribute(attribute, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setUnknownUrlSchemePolicy(
        QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);

    centralWidget()->layout()->addWidget(browser);
    // Made again for a window that is showing: children made after the show wait for one.
    if (isVisible())
        browser->show();

    web_page->set_home_url(page_url);
    browser->setUrl(page_url);
    browser->setFocus();
    connect(browser, &QWebEngineView::loadFinished, this, &RadioPlayer::on_load_finished);
}

void RadioPlayer::let_page_go() {
    if (!browser)
        return;
    QWebEngineView* view = std::exchange(browser, nullptr);
    CustomWebPage* page = std::exchange(web_page, nullptr);
    // A load still under way in it concerns the window no more.
    disconnect(view, nullptr, this, nullptr);
    disconnect(page, nullptr, this, nullptr);
    // The page goes with the view, once the event that hid the window is over. The view keeps
    // it until then: a view without a page would make a default one at the next look.
    page->setParent(view);
    view->deleteLater();
}

void RadioPlayer::leave_bus() {
    mpris.reset();
}

RadioPlayer::~RadioPlayer() {
    leave_bus();
    network_watch.reset();
    sleep_guard.reset();
    title_notifier.reset();
    // Nothing of the play may act on this window while its members go: the session's timers
    // and the player's queued notifications end here.
    disconnect(&core, nullptr, this, nullptr);
    disconnect(sleep_timer.get(), nullptr, nullptr, nullptr);
    disconnect(recording.get(), nullptr, this, nullptr);
    core.halt();
    // The view must let go of the page before the page, a child of this window, is destroyed.
    if (browser)
        browser->setPage(nullptr);
}

void RadioPlayer::on_load_finished(bool ok) {
    if (!ok)
        return;
    refresh_html_list();
    show_volume();
    call_page(nuvelta::page::setSleepTimer(sleep_timer->seconds_left()));
    call_page(nuvelta::page::setHistory(history->view_json()));
    call_page(nuvelta::page::setRecording(recording->view_json()));
    fetch_dynamic_banner();
    show_settings();
    show_list_hint();
    // The media player's set-up blocks this thread, which shows the view's frames: it waits
    // until the list has been drawn, unless a command needs the player sooner.
    if (!media.exists())
        first_drawing.watch(browser->focusProxy());
}

void RadioPlayer::call_page(const QString& statement) {
    if (!web_page)
        return;
    web_page->runJavaScript(statement);
    emit page_called(statement);
}
