/*
 * Routes each page command, by its host, to the window's own methods or to the companion,
 * directory, recording and playback objects. Each command parses its own argument. An unknown
 * host, or an argument that fails to parse, does nothing.
 */
#include "app/radio_player.h"
#include "bridge/command_url.h"
#include "companion/background_play.h"
#include "companion/companion.h"
#include "companion/history_search.h"
#include "companion/recently_heard.h"
#include "companion/sleep_timer.h"
#include "directory/directory_query.h"
#include "recording/recording_control.h"

void RadioPlayer::handle_web_command(const QString& host, const QString& cmd) {
    // A lambda, so only the commands that take a number parse one. For example, volume with "50"
    // sets 50, and with "abc" or "" nothing happens.
    const auto number = [&cmd] { return nuvelta::parse_whole_number(cmd); };

    if (host == u"play") {
        play_current();
    } else if (host == u"pause") {
        pause_radio();
    } else if (host == u"stop") {
        stop_radio();
    } else if (host == u"prev") {
        play_prev();
    } else if (host == u"next") {
        play_next();
    } else if (host == u"volume") {
        if (const auto percent = number())
            set_volume(*percent);
    } else if (host == u"mute") {
        toggle_mute();
    } else if (host == u"play_station") {
        if (const auto index = number())
            play_station(*index);
    } else if (host == u"ad_click") {
        open_advertiser_page();
    } else if (host == u"contextmenu") {
        if (const auto index = number())
            show_context_menu(*index);
    } else if (host == u"sleep") {
        if (const auto minutes = number())
            companion->sleep_timer->choose(*minutes);
    } else if (host == u"dir_search") {
        // Sent from the Keşfet view only: the view is open.
        if (companion->background_play)
            companion->background_play->note_view(nuvelta::PageView::Discover);
        if (const auto query = nuvelta::parse_search_argument(cmd))
            search_directory(*query);
    } else if (host == u"dir_more") {
        more_directory_results();
    } else if (host == u"dir_play") {
        if (const auto position = number())
            play_directory_result(*position);
    } else if (host == u"dir_add") {
        if (const auto position = number())
            add_directory_result(*position);
    } else if (host == u"history_copy") {
        // History ids and searches have their own parsers, not parse_whole_number.
        if (const auto id = nuvelta::parse_history_id(cmd))
            companion->history->copy_title(*id);
    } else if (host == u"history_search") {
        if (const auto search = nuvelta::parse_history_search(cmd))
            companion->history->search_title(search->engine, search->id);
    } else if (host == u"history_clear") {
        companion->history->clear();
    } else if (host == u"view") {
        // The view is noted only when it parses and background play exists.
        if (const auto view = nuvelta::parse_page_view(cmd); view && companion->background_play)
            companion->background_play->note_view(*view);
    } else if (host == u"setting") {
        // The setting and record commands get the raw argument; their objects parse it.
        companion->change_setting(cmd);
    } else if (host == u"record") {
        recording->command(cmd);
    } else if (host == u"live") {
        // live and rewind go straight to the playback core rather than through the window's
        // playback methods.
        core.go_live();
    } else if (host == u"rewind") {
        if (const auto seconds = number())
            core.rewind(*seconds);
    }
}
