#pragma once

#include "stations/station.h"

#include <QString>

#include <cstdint>
#include <string>

namespace nuvelta {

// The context menu's entries and its look.
inline const QString ADD_ENTRY_TEXT = QStringLiteral("➕ Yeni Radyo Ekle");
inline const QString ADD_FAVORITE_TEXT = QStringLiteral("⭐ Favorilere Ekle");
inline const QString REMOVE_FAVORITE_TEXT = QStringLiteral("⭐ Favorilerden Çıkar");
inline const QString EDIT_ENTRY_TEXT = QStringLiteral("✏️ Düzenle");
inline const QString DELETE_ENTRY_TEXT = QStringLiteral("🗑️ Sil");
inline const QString MENU_STYLE =
    QStringLiteral("QMenu { background-color: #1e2633; color: white; border: 1px solid #00d2ff; } "
                   "QMenu::item:selected { background-color: #00d2ff; color: black; }");

// A station's three texts as the user left them in the edit dialog.
struct StationEdit {
    std::string name;
    std::string url;
    std::string genre;
};

[[nodiscard]] bool is_station_index(const StationList& stations, std::int64_t index);

[[nodiscard]] const QString& favorite_entry_text(const Station& station);

// A new record at the end: name, url, genre, favorite false.
void append_station(StationList& stations, const StationEdit& edit);

// A missing `favorite` becomes true, after the record's other keys.
void toggle_favorite(Station& station);

// Replaces name, url and genre where they stand; every other key keeps its value and place.
void apply_edit(Station& station, const StationEdit& edit);

} // namespace nuvelta
