#include "companion/companion.h"

#include "app/radio_player.h"
#include "bridge/page_functions.h"
#include "companion/background_play.h"
#include "companion/list_hint.h"
#include "companion/network_watch.h"
#include "companion/recently_heard.h"
#include "companion/settings.h"
#include "companion/settings_panel.h"
#include "companion/sleep_guard.h"
#include "companion/sleep_timer.h"
#include "companion/title_notifier.h"

Companion::Companion(RadioPlayer& window)
    : user_settings(std::make_unique<UserSettings>())
    , sleep_timer(std::make_unique<SleepTimer>())
    , history(std::make_unique<RecentlyHeard>(window.playback()))
    , list_hint(std::make_unique<ListHint>())
    , window(window) {
    PlaybackCore& core = window.playback();
    // The timer's end is a Stop like the user's; any stop of the play, the user's or a give-up,
    // leaves nothing to put to sleep.
    connect(sleep_timer.get(), &SleepTimer::seconds_left_changed, this,
            [this](std::int64_t seconds) {
                this->window.call_page(nuvelta::page::setSleepTimer(seconds));
            });
    connect(sleep_timer.get(), &SleepTimer::gain_changed, &core, &PlaybackCore::set_output_gain);
    connect(sleep_timer.get(), &SleepTimer::time_up, &window, &RadioPlayer::stop_radio);
    // The gain stays low until the player has let the stream go (a stop may wait on a stream
    // still opening), or a new play starts.
    connect(&core, &PlaybackCore::play_ended, sleep_timer.get(),
            [this] { sleep_timer->end_with_play(this->window.playback().holds_stream()); });
    connect(&core, &PlaybackCore::stream_released, sleep_timer.get(), &SleepTimer::release_gain);
    connect(&core, &PlaybackCore::started, sleep_timer.get(), &SleepTimer::release_gain);
    connect(history.get(), &RecentlyHeard::view_changed, this, [this](const QString& json) {
        this->window.call_page(nuvelta::page::setHistory(json));
    });
    connect(user_settings.get(), &UserSettings::changed, this, &Companion::show_settings);
    connect(list_hint.get(), &ListHint::changed, this, &Companion::show_list_hint);
}

Companion::~Companion() = default;

void Companion::join_window() {
    PlaybackCore& core = window.playback();
    background_play = std::make_unique<BackgroundPlay>(window, *user_settings);
    title_notifier = std::make_unique<TitleNotifier>(core, *user_settings, window);
    sleep_guard = std::make_unique<SleepGuard>(core);
    // A sleep timer that ran out while the machine slept ends the play before waking reopens it.
    connect(sleep_guard.get(), &SleepGuard::waking, sleep_timer.get(), &SleepTimer::check_now);
    network_watch = std::make_unique<NetworkWatch>(core);
}

void Companion::wind_down() {
    network_watch.reset();
    sleep_guard.reset();
    title_notifier.reset();
    disconnect(sleep_timer.get(), nullptr, nullptr, nullptr);
}

void Companion::show_on_page() {
    window.call_page(nuvelta::page::setSleepTimer(sleep_timer->seconds_left()));
    window.call_page(nuvelta::page::setHistory(history->view_json()));
    show_settings();
    show_list_hint();
}

void Companion::change_setting(const QString& argument) {
    const auto change = nuvelta::parse_setting_argument(argument);
    if (!change)
        return;
    // The page hears the new state from the settings' own change signal.
    switch (change->setting) {
    case nuvelta::Setting::KeepPlaying:
        user_settings->set_keep_playing_on_close(change->on);
        break;
    case nuvelta::Setting::NotifyTitles:
        user_settings->set_notify_titles(change->on);
        break;
    }
}

void Companion::show_settings() {
    window.call_page(nuvelta::page::setSettings(nuvelta::settings_json(*user_settings)));
}

void Companion::show_list_hint() {
    window.call_page(nuvelta::page::setListHint(list_hint->shows()));
}
