#include "companion/recently_heard.h"

#include "companion/history_search.h"
#include "player/playback_core.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

RecentlyHeard::RecentlyHeard(const PlaybackCore& core, QObject* parent)
    : QObject(parent)
    , core(core) {
    titles.restore(file.load());
    save_timer.setSingleShot(true);
    save_timer.setInterval(SAVE_DELAY);
    connect(&save_timer, &QTimer::timeout, this, &RecentlyHeard::save_now);
    connect(&core, &PlaybackCore::title_changed, this, &RecentlyHeard::on_title);
}

RecentlyHeard::~RecentlyHeard() {
    save_now();
}

QString RecentlyHeard::view_json() const {
    return nuvelta::history_view_json(titles.entries(), QDateTime::currentDateTime());
}

void RecentlyHeard::on_title(const QString& title) {
    // The core's state already holds the title and its station.
    const nuvelta::PlaybackState& state = core.state();
    if (titles.record(title, state.source.name, QDateTime::currentDateTimeUtc()))
        changed();
}

void RecentlyHeard::copy_title(std::uint64_t id) const {
    if (const nuvelta::HeardTitle* entry = titles.find(id))
        QGuiApplication::clipboard()->setText(entry->title);
}

void RecentlyHeard::search_title(QStringView engine, std::uint64_t id) const {
    const nuvelta::HeardTitle* entry = titles.find(id);
    if (!entry)
        return;
    if (const auto address = nuvelta::search_address(engine, entry->title))
        QDesktopServices::openUrl(*address);
}

void RecentlyHeard::clear() {
    if (titles.entries().empty())
        return;
    titles.clear();
    changed();
}

void RecentlyHeard::changed() {
    unsaved = true;
    // Not restarted by later titles: a title is on disk at most SAVE_DELAY after it came.
    if (!save_timer.isActive())
        save_timer.start();
    emit view_changed(view_json());
}

void RecentlyHeard::save_now() {
    save_timer.stop();
    if (!unsaved)
        return;
    // A save that fails leaves the list in memory, to be tried again with the next change.
    unsaved = !file.save(titles.entries());
}
