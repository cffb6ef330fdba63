/*
 * Small edits on the station list, and the right-click menu that drives them. The menu always
 * offers adding, and offers favourite, edit and delete only for a valid row index. It runs the
 * edit dialog where needed, changes the list in place, and then saves the list and repaints the
 * page's list.
 */
#include "station_editing.h"

#include "app/radio_player.h"
#include "stations/default_stations.h"
#include "stations/edit_dialog.h"

#include <QCursor>
#include <QMenu>

#include <optional>

namespace nuvelta {

bool is_station_index(const StationList& stations, std::int64_t index) {
    // A negative index fails first, so the unsigned cast only sees non-negative values; for
    // example, both -1 and size() are rejected.
    return index >= 0 && std::uint64_t(index) < stations.size();
}

const QString& favorite_entry_text(const Station& station) {
    // Returns a reference to one of two constants, so the text outlives this call.
    return is_favorite(station) ? REMOVE_FAVORITE_TEXT : ADD_FAVORITE_TEXT;
}

void append_station(StationList& stations, const StationEdit& edit) {
    stations.push_back(make_station(edit.name, edit.url, edit.genre));
}

void toggle_favorite(Station& station) {
    // Any truthy value, such as 1 or "yes", becomes false. Assigning to a key that already exists
    // keeps its place.
    station["favorite"] = !is_favorite(station);
}

void apply_edit(Station& station, const StationEdit& edit) {
    station["name"] = edit.name;
    station["url"] = edit.url;
    station["genre"] = edit.genre;
}

} // namespace nuvelta

namespace {

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

// Runs the dialog modally; the texts when the user accepted it.
std::optional<nuvelta::StationEdit> ask_for_station(QWidget* parent, const QString& name,
                                                    const QString& url, const QString& genre) {
    EditDialog dialog(name, url, genre, parent);
    // Anything but OK, including closing the window, yields no edit.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const StationFields fields = dialog.get_data();
    return nuvelta::StationEdit{fields.name.toStdString(), fields.url.toStdString(),
                                fields.genre.toStdString()};
}

} // namespace

void RadioPlayer::show_context_menu(std::int64_t index) {
    QMenu menu(this);
    menu.setStyleSheet(nuvelta::MENU_STYLE);
    QAction* const add = menu.addAction(nuvelta::ADD_ENTRY_TEXT);
    menu.addSeparator();
    QAction* favorite = nullptr;
    QAction* edit = nullptr;
    QAction* remove = nullptr;
    // An index outside the list, such as -1, gets only the add entry.
    if (nuvelta::is_station_index(stations, index)) {
        favorite = menu.addAction(nuvelta::favorite_entry_text(stations[std::size_t(index)]));
        edit = menu.addAction(nuvelta::EDIT_ENTRY_TEXT);
        remove = menu.addAction(nuvelta::DELETE_ENTRY_TEXT);
    }

    QAction* const chosen = menu.exec(QCursor::pos());
    if (!chosen)
        return;

    if (chosen == add) {
        const auto fields =
            ask_for_station(this, {}, {}, QString::fromLatin1(nuvelta::DEFAULT_GENRE));
        if (!fields)
            return;
        nuvelta::append_station(stations, *fields);
    } else {
        // The nested event loops of menu and dialog can carry out another command queued by the
        // page before this one; the record is looked up again after each of them.
        if (!nuvelta::is_station_index(stations, index))
            return;
        const auto at = std::size_t(index);
        if (chosen == favorite) {
            nuvelta::toggle_favorite(stations[at]);
        } else if (chosen == edit) {
            const auto fields =
                ask_for_station(this, qtext(nuvelta::station_text(stations[at], "name")),
                                qtext(nuvelta::station_text(stations[at], "url")),
                                qtext(nuvelta::station_genre(stations[at])));
            // A cancelled edit returns before the save, so nothing is written.
            if (!fields || !nuvelta::is_station_index(stations, index))
                return;
            nuvelta::apply_edit(stations[at], *fields);
        } else if (chosen == remove) {
            // Removal shifts later records down by one, and the repaint gives every row a new
            // data-idx.
            stations.erase(at);
        }
    }
    // Reached only after a change, so cancelling or choosing nothing never rewrites the file.
    save_stations();
    refresh_html_list();
}
