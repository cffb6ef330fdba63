#include "app/radio_player.h"
#include "stations/default_stations.h"
#include "stations/edit_dialog.h"

#include <QCursor>
#include <QMenu>

namespace {

const QString MENU_STYLE =
    QStringLiteral("QMenu { background-color: #1e2633; color: white; border: 1px solid #00d2ff; } "
                   "QMenu::item:selected { background-color: #00d2ff; color: black; }");

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

void RadioPlayer::show_context_menu(std::int64_t index) {
    const bool on_station = index >= 0 && index < std::int64_t(stations.size());

    QMenu menu(this);
    menu.setStyleSheet(MENU_STYLE);
    QAction* add = menu.addAction(QStringLiteral("➕ Yeni Radyo Ekle"));
    menu.addSeparator();
    QAction* favorite = nullptr;
    QAction* edit = nullptr;
    QAction* remove = nullptr;
    if (on_station) {
        const bool is_favorite = nuvelta::is_favorite(stations[std::size_t(index)]);
        favorite = menu.addAction(is_favorite ? QStringLiteral("⭐ Favorilerden Çıkar")
                                              : QStringLiteral("⭐ Favorilere Ekle"));
        edit = menu.addAction(QStringLiteral("✏️ Düzenle"));
        remove = menu.addAction(QStringLiteral("🗑️ Sil"));
    }

    QAction* chosen = menu.exec(QCursor::pos());
    if (!chosen)
        return;

    if (chosen == add) {
        EditDialog dialog(QString(), QString(), QString::fromLatin1(nuvelta::DEFAULT_GENRE), this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const StationFields fields = dialog.get_data();
        stations.push_back(
            nuvelta::make_station(utf8(fields.name), utf8(fields.url), utf8(fields.genre)));
    } else {
        // The list cannot change while the menu is open: nothing else edits it.
        auto& station = stations[std::size_t(index)];
        if (chosen == favorite) {
            station["favorite"] = !nuvelta::is_favorite(station);
        } else if (chosen == edit) {
            EditDialog dialog(qtext(nuvelta::station_text(station, "name")),
                              qtext(nuvelta::station_text(station, "url")),
                              qtext(nuvelta::station_genre(station)), this);
            if (dialog.exec() != QDialog::Accepted)
                return;
            const StationFields fields = dialog.get_data();
            // Assigning an existing key keeps it at its place.
            station["name"] = utf8(fields.name);
            station["url"] = utf8(fields.url);
            station["genre"] = utf8(fields.genre);
        } else if (chosen == remove) {
            stations.erase(std::size_t(index));
        }
    }
    save_stations();
    refresh_html_list();
}
