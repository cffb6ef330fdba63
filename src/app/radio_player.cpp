#include "radio_player.h"

#include "app/resource_path.h"
#include "app/title_bar.h"
#include "bridge/custom_web_page.h"
#include "bridge/page_functions.h"
#include "bridge/page_view.h"
#include "companion/companion.h"
#include "desktop/mpris_service.h"
#include "directory/directory_search.h"
#include "recording/recorder.h"
#include "recording/recording_control.h"

#include <QVBoxLayout>
#include <QWebEngineView>

#include <utility>

RadioPlayer::RadioPlayer(BannerEndpoints endpoints, DirectoryEndpoints directory_endpoints)
    : directory(std::make_unique<DirectorySearch>(std::move(directory_endpoints)))
    // Before the list is read: its list hint hears how the list was read.
    , companion(std::make_unique<Companion>(*this))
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
    connect(directory.get(), &DirectorySearch::view_changed, this,
            [this](const QString& json) { call_page(nuvelta::page::setDirectoryResults(json)); });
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
    // After the page view (playing on in the background keeps its address to make it anew) and
    // after MPRIS: these hear of each change of the play after the desktop's media controls.
    companion->join_window();
}

void RadioPlayer::make_page_view(const QUrl& page_url) {
    if (browser)
        return;
    const auto [view, page] = nuvelta::open_page_view(*this, page_url);
    browser = view;
    web_page = page;
    connect(browser, &QWebEngineView::loadFinished, this, &RadioPlayer::on_load_finished);
}

void RadioPlayer::let_page_go() {
    if (browser)
        nuvelta::close_page_view(
            {std::exchange(browser, nullptr), std::exchange(web_page, nullptr)}, this);
}

void RadioPlayer::leave_bus() {
    mpris.reset();
}

RadioPlayer::~RadioPlayer() {
    leave_bus();
    companion->wind_down();
    // Nothing of the play may act on this window while its members go: the session's timers
    // and the player's queued notifications end here.
    disconnect(&core, nullptr, this, nullptr);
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
    call_page(nuvelta::page::setRecording(recording->view_json()));
    core.show_time_shift();
    // The banner's fetch tells the page nothing before its answer.
    fetch_dynamic_banner();
    companion->show_on_page();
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
