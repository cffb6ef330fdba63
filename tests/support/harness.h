#pragma once

#include "app/radio_player.h"
#include "support/core_page_calls.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class QWebEngineView;
class QWebEnginePage;

namespace nuvelta::test {

// A fresh, empty working directory for the life of the object; the previous one comes back.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    [[nodiscard]] QString path(const QString& name = {}) const;
    void write(const QString& name, const QByteArray& bytes) const;
    [[nodiscard]] QByteArray read(const QString& name) const;
    [[nodiscard]] bool exists(const QString& name) const;

private:
    QTemporaryDir dir;
    QString previous;
};

// The directory of the built ui.html, and a file from tests/fixtures.
[[nodiscard]] QString page_dir();
[[nodiscard]] QString fixture(const QString& name);

// Every page call the player makes, in order, as statements such as `setPlayState(true);`.
class PageCalls {
public:
    explicit PageCalls(RadioPlayer& player);
    // The calls of the page's six core functions, which tests compare exactly.
    QStringList all;
    // The calls of the functions added beside them that tell what the stream does
    // (setStreamState, setNowPlaying, …).
    QStringList added;
    // The calls that tell the page the player's state as the core holds it (setPlaybackState,
    // setVolumeState), apart, so that the stream's lines read as they always did.
    QStringList states;
    // The calls that tell the page the recording's state (setRecording), which follows each
    // stream's start and end, apart for the same reason.
    QStringList recording;
    // The calls that tell the page the time-shift's state (setTimeShift), apart for the same
    // reason.
    QStringList time_shift;
    // The calls of one page function, in order.
    [[nodiscard]] QStringList of(QStringView function) const;
    // Just the function names of `all`, in order.
    [[nodiscard]] QStringList names() const;
    void clear() {
        all.clear();
        added.clear();
        states.clear();
        recording.clear();
        time_shift.clear();
    }

private:
    // Which of the lists above a statement belongs in.
    [[nodiscard]] static QStringList PageCalls::*list_of(QStringView statement);
};

// A player on the built ui.html (or on `page_file` when given), shown, its page loaded and the
// station list rendered in the page. Construct it inside a WorkDir.
class PlayerFixture {
public:
    explicit PlayerFixture(const QString& bundle_dir = page_dir(),
                           BannerEndpoints endpoints = unreachable_banner(),
                           DirectoryEndpoints directory = DirectoryEndpoints::built_in());
    ~PlayerFixture();

    RadioPlayer& player() { return *window; }
    QWebEngineView& view();
    QWebEnginePage& page();
    PageCalls& calls() { return *recorded; }

    // True once a load of the page has finished successfully (and its page-ready sequence ran)
    // and the window has made its media player.
    [[nodiscard]] bool wait_loaded(int timeout_ms = 20000);
    [[nodiscard]] int loads_finished() const { return finished_ok; }

    // Runs a script in the page and returns its result (invalid on a time-out).
    QVariant eval(const QString& script, int timeout_ms = 10000);
    // Waits until a script in the page returns true.
    [[nodiscard]] bool wait_for(const QString& condition, int timeout_ms = 10000);

    // Real input: a mouse click at the centre of the first element matching `selector`, or at
    // a point in view coordinates; keys to the focused element of the page.
    [[nodiscard]] bool click(const QString& selector, Qt::MouseButton button = Qt::LeftButton,
                             Qt::KeyboardModifiers modifiers = {});
    void click_at(QPoint point, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = {});
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    [[nodiscard]] QPoint element_center(const QString& selector);

    // An address on which no banner server listens, so fetches fail fast and quietly.
    [[nodiscard]] static BannerEndpoints unreachable_banner();

private:
    // The recorder outlives the player, whose page calls it records.
    std::unique_ptr<PageCalls> recorded;
    std::unique_ptr<RadioPlayer> window;
    int finished_ok = 0;
};

} // namespace nuvelta::test
