#include "companion/background_play.h"

#include "app/radio_player.h"
#include "bridge/page_functions.h"
#include "companion/settings.h"
#include "desktop/app_id.h"
#include "desktop/window_raise.h"
#include "directory/directory_search.h"
#include "playback/playback_rules.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebEngineView>

#include <malloc.h>

namespace nuvelta {

QString playback_view_json(const PlaybackState& state) {
    // Before the first play the page keeps its own first words ("RADYO SEÇİN", "Hazır").
    const bool played = state.plays > 0;
    QString station;
    if (played)
        station = state.play == PlayState::Stopped ? IDLE_STATION_TEXT.toString()
                                                   : station_caption(state.source.name);
    const bool from_list =
        state.source.kind == PlaybackSource::Kind::ListStation && state.play != PlayState::Stopped;
    const QJsonObject view{
        {QStringLiteral("station"), station},
        {QStringLiteral("state"), played ? play_state_name(state.play) : QString()},
        {QStringLiteral("elapsed"), elapsed_text(state.elapsed)},
        {QStringLiteral("stream"), state.stream_text},
        {QStringLiteral("title"), state.title},
        {QStringLiteral("volume"), qint64{state.volume}},
        {QStringLiteral("muted"), state.muted},
        {QStringLiteral("index"), qint64{from_list ? state.list_index : -1}},
    };
    return QString::fromUtf8(QJsonDocument(view).toJson(QJsonDocument::Compact));
}

std::optional<PageView> parse_page_view(QStringView name) {
    if (name == u"list")
        return PageView::List;
    if (name == u"discover")
        return PageView::Discover;
    if (name == u"history")
        return PageView::History;
    return std::nullopt;
}

QString page_view_json(PageView view, const std::optional<DirectoryQuery>& search) {
    QJsonObject shown{
        {QStringLiteral("view"), view == PageView::Discover  ? QStringLiteral("discover")
                                 : view == PageView::History ? QStringLiteral("history")
                                                             : QStringLiteral("list")}};
    if (search) {
        shown.insert(QStringLiteral("search"), search->name);
        shown.insert(QStringLiteral("all"), search->all_countries);
    }
    return QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact));
}

} // namespace nuvelta

BackgroundPlay::BackgroundPlay(RadioPlayer& window, const UserSettings& settings)
    : window(window)
    , settings(settings)
    , page_url(window.browser->url()) {
    window.installEventFilter(this);
    connect(&settings, &UserSettings::changed, this, &BackgroundPlay::follow_settings);
    // With the choice off (the default) nothing more happens: no tray, no look at the desktop.
    if (settings.keep_playing_on_close())
        follow_settings();
}

BackgroundPlay::~BackgroundPlay() {
    if (hidden)
        QGuiApplication::setQuitOnLastWindowClosed(true);
}

bool BackgroundPlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window)
        return false;
    if (event->type() == QEvent::Close && !quitting && settings.keep_playing_on_close()) {
        event->ignore();
        go_background();
        return true;
    }
    // Whoever shows the window (a second start's Raise, the tray, the launcher) finds its page
    // back.
    if (event->type() == QEvent::Show && hidden)
        come_back();
    return false;
}

void BackgroundPlay::go_background() {
    if (hidden)
        return;
    hidden = true;
    // The hidden window is the program's last: Qt would end it as the window goes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    follow_settings();
    window.hide();
    window.let_page_go();
    // The page's teardown frees its memory over a moment; what the allocator then keeps for
    // reuse goes back to the system, as the window may stay hidden for hours.
    QTimer::singleShot(RETURN_MEMORY_AFTER_MS, this, [this] {
        if (hidden)
            ::malloc_trim(0);
    });
}

void BackgroundPlay::come_back() {
    hidden = false;
    QGuiApplication::setQuitOnLastWindowClosed(true);
    window.make_page_view(page_url);
    // After the window's own load handler (the list, the volume, the banner): what plays now.
    connect(window.browser, &QWebEngineView::loadFinished, this,
            [this, view = window.browser](bool ok) {
                if (!ok || view != window.browser)
                    return;
                window.call_page(nuvelta::page::restorePlayback(
                    nuvelta::playback_view_json(window.playback().state())));
                // Keşfet as it was, from the results the program holds, and the open view.
                if (const auto results = window.directory->results_view_json())
                    window.call_page(nuvelta::page::setDirectoryResults(*results));
                window.call_page(nuvelta::page::restoreView(
                    nuvelta::page_view_json(open_view, window.directory->answered_query())));
            });
    follow_settings();
}

void BackgroundPlay::show_window() {
    // The show event brings the page back.
    nuvelta::raise_window(window);
}

void BackgroundPlay::quit() {
    quitting = true;
    const bool was_hidden = hidden;
    window.close();
    // Hidden, the window's close ends nothing by itself.
    if (was_hidden)
        QCoreApplication::quit();
}

void BackgroundPlay::follow_settings() {
    const bool wanted = hidden || settings.keep_playing_on_close();
    if (!wanted) {
        tray_icon.reset();
        tray_menu.reset();
        play_pause = nullptr;
        return;
    }
    if (!tray_icon && QSystemTrayIcon::isSystemTrayAvailable())
        make_tray();
}

void BackgroundPlay::make_tray() {
    tray_menu = std::make_unique<QMenu>();
    play_pause = tray_menu->addAction(QString());
    connect(play_pause, &QAction::triggered, this, [this] {
        if (window.playback().state().play == nuvelta::PlayState::Playing)
            window.pause_radio();
        else
            window.play_current();
    });
    connect(tray_menu->addAction(QStringLiteral("Göster")), &QAction::triggered, this,
            &BackgroundPlay::show_window);
    connect(tray_menu->addAction(QStringLiteral("Çık")), &QAction::triggered, this,
            &BackgroundPlay::quit);

    QIcon icon = QIcon::fromTheme(nuvelta::app_id(), QIcon::fromTheme(QStringLiteral("nuvelta")));
    if (icon.isNull())
        icon = window.style()->standardIcon(QStyle::SP_MediaPlay);
    tray_icon = std::make_unique<QSystemTrayIcon>(icon);
    tray_icon->setToolTip(QStringLiteral("Nuvelta"));
    tray_icon->setContextMenu(tray_menu.get());
    connect(tray_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    show_window();
            });
    // Through the menu, so that the link goes with the tray.
    connect(&window.playback(), &PlaybackCore::changed, tray_menu.get(),
            [this](const nuvelta::PlaybackState& state) { follow_play(state); });
    follow_play(window.playback().state());
    tray_icon->show();
}

void BackgroundPlay::follow_play(const nuvelta::PlaybackState& state) {
    if (play_pause)
        play_pause->setText(state.play == nuvelta::PlayState::Playing ? QStringLiteral("Duraklat")
                                                                      : QStringLiteral("Çal"));
}
