#pragma once

#include "companion/history_file.h"
#include "companion/title_history.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <chrono>
#include <cstdint>

class PlaybackCore;

// The titles heard on the air ("Son çalınanlar"), with their station and the time each began,
// kept in history.json. It learns of titles from the playback core's own signal and reads
// the station and the play from the core's state; it keeps no copy of what plays.
class RecentlyHeard : public QObject {
    Q_OBJECT

public:
    // A new title is written this long after it came, with any that follow meanwhile; the
    // rest at the end.
    static constexpr std::chrono::milliseconds SAVE_DELAY{3000};

    explicit RecentlyHeard(const PlaybackCore& core, QObject* parent = nullptr);
    ~RecentlyHeard() override;

    [[nodiscard]] const nuvelta::TitleHistory& history() const { return titles; }
    // The page's view of the list (see history_view_json), as of now.
    [[nodiscard]] QString view_json() const;

    // An entry's title on the clipboard; an id that names no entry does nothing.
    void copy_title(std::uint64_t id) const;
    // An entry's title searched with the named engine in the user's browser.
    void search_title(QStringView engine, std::uint64_t id) const;
    void clear();
    // Writes what has not been written yet.
    void save_now();

signals:
    // After every change of the list, with the view as view_json() gives it.
    void view_changed(const QString& json);

private:
    void on_title(const QString& title);
    void changed();

    const PlaybackCore& core;
    nuvelta::TitleHistory titles;
    nuvelta::HistoryFile file;
    QTimer save_timer;
    bool unsaved = false;
};
