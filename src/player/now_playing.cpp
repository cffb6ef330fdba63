#include "player/now_playing.h"

std::optional<QString> NowPlaying::update(const QString& title) {
    // Stations pad titles and send a lone separator between tracks.
    QString trimmed = title.trimmed();
    if (awaiting_title) {
        if (trimmed.isEmpty())
            return std::nullopt;
        awaiting_title = false;
    }
    if (trimmed == u"-")
        trimmed.clear();
    if (trimmed == shown)
        return std::nullopt;
    shown = trimmed;
    return shown;
}
