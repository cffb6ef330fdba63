#include "radio_player.h"

#include "app/resource_path.h"
#include "app/title_bar.h"
#include "bridge/custom_web_page.h"
#include "bridge/page_functions.h"
#include "companion/list_hint.h"
#include "companion/settings.h"
#include "desktop/mpris_service.h"
#include "directory/directory_search.h"

#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

RadioPlayer::RadioPlayer(BannerEndpoints endpoints, DirectoryEndpoints directory_endpoints)
    : directory(std::make_unique<DirectorySearch>(std::move(directory_endpoints)))
    , user_settings(std::make_unique<UserSettings>())
    , list_hint(std::make_unique<ListHint>())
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
    connect(user_settings.get(), &UserSettings::changed, this, &RadioPlayer::show_settings);
    connect(list_hint.get(), &ListHint::changed, this, &RadioPlayer::show_list_hint);

    title_bar = new TitleBar(this);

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

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title_bar);
    layout->addWidget(browser);
    setCentralWidget(central);

    const QUrl page_url = QUrl::fromLocalFile(resource_path(QStringLiteral("ui.html")));
    web_page->set_home_url(page_url);
    browser->setUrl(page_url);
    browser->setFocus();
    connect(browser, &QWebEngineView::loadFinished, this, &RadioPlayer::on_load_finished);

    connect(&first_drawing, &PaintingSettles::settled, &media, &MediaStack::make);

    mpris = std::make_unique<MprisService>(*this);
}

void RadioPlayer::leave_bus() {
    mpris.reset();
}

RadioPlayer::~RadioPlayer() {
    leave_bus();
    // Nothing of the play may act on this window while its members go: the session's timers
    // and the player's queued notifications end here.
    disconnect(&core, nullptr, this, nullptr);
    core.halt();
    // The view must let go of the page before the page, a child of this window, is destroyed.
    browser->setPage(nullptr);
}

void RadioPlayer::on_load_finished(bool ok) {
    if (!ok)
        return;
    refresh_html_list();
    show_volume();
    fetch_dynamic_banner();
    show_settings();
    show_list_hint();
    // The media player's set-up blocks this thread, which shows the view's frames: it waits
    // until the list has been drawn, unless a command needs the player sooner.
    if (!media.exists())
        first_drawing.watch(browser->focusProxy());
}

void RadioPlayer::call_page(const QString& statement) {
    web_page->runJavaScript(statement);
    emit page_called(statement);
}
