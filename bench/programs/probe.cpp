// The player exactly as its entry starts it, watched from outside: it reports when the page has
// drawn the station list, and carries out the runner's commands through the player's own entry
// points (the command dispatch, the real context menu, keys in the page). With
// NUVELTA_BENCH_DIRECTORY (an HTTPS origin) it asks that directory, trusting the authority in
// NUVELTA_BENCH_AUTHORITY besides the system's.
#include "app/radio_player.h"
#include "app/title_bar.h"
#include "bench_clock.h"
#include "bridge/custom_web_page.h"
#include "companion/companion.h"
#include "companion/settings.h"
#include "desktop/window_raise.h"
#include "player/media_environment.h"
#include "stdin_commands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

using nuvelta::bench::monotonic_ns;
using nuvelta::bench::observer_script;
using nuvelta::bench::report;

const QString FIRST_ROW_SHOWN = QStringLiteral("document.querySelector('.row[data-idx=\"0\"]')");

// The program's own page calls worth a mark of their own, by the call's start.
const std::pair<QStringView, const char*> MARKED_CALLS[] = {
    {u"setNowPlaying(", "now_playing"},        {u"setStreamState(", "stream_state"},
    {u"setDirectoryResults(", "results_sent"}, {u"setRecording(", "recording"},
    {u"setPlaybackState(", "playback_state"},
};

DirectoryEndpoints directory_endpoints() {
    const QString origin = qEnvironmentVariable("NUVELTA_BENCH_DIRECTORY");
    if (origin.isEmpty())
        return DirectoryEndpoints::built_in();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    for (const QSslCertificate& authority :
         QSslCertificate::fromPath(qEnvironmentVariable("NUVELTA_BENCH_AUTHORITY")))
        configuration.addCaCertificate(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return {{QUrl(origin)}, 15000};
}

class Probe {
public:
    explicit Probe(RadioPlayer& window)
        : window(window) {
        // The page call is queued before ours, so our script runs after loadStations.
        QObject::connect(&window, &RadioPlayer::page_called, [this](const QString& statement) {
            for (const auto& [start, event] : MARKED_CALLS)
                if (statement.startsWith(start))
                    // The recorder's state is short and worth reading in the runner's log.
                    report(event, monotonic_ns(),
                           start == u"setRecording(" ? statement : QString());
            if (statement.startsWith(u"restorePlayback(")) {
                // The page made anew is told what plays: it has drawn it once a frame shows
                // the state line and the station as they are.
                this->window.web_page->runJavaScript(
                    observer_script(QStringLiteral("document.getElementById('state')"
                                                   ".textContent === 'Çalıyor' && "
                                                   "document.getElementById('station')"
                                                   ".textContent !== 'RADYO SEÇİN'"),
                                    mark(u"restored")));
                return;
            }
            if (!statement.startsWith(u"loadStations("))
                return;
            // The program's share ends here: saved, rendered to markup, handed to the page.
            report("sent", monotonic_ns());
            if (awaited.isEmpty())
                return;
            this->window.web_page->runJavaScript(
                observer_script(condition, awaited + u':' + QString::number(++sequence)));
            awaited.clear();
        });
        follow_titles();
        QObject::connect(window.browser, &QWebEngineView::loadFinished,
                         [] { report("loaded", monotonic_ns()); });
        menu_watch.setInterval(5);
        QObject::connect(&menu_watch, &QTimer::timeout, [this] { choose_favorite_entry(); });
    }

    void command(const QString& line) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.value(0) == u"play") {
            report("played", monotonic_ns());
            window.handle_web_command(QStringLiteral("play_station"), words.value(1));
        } else if (words.value(0) == u"favorite") {
            toggle_favorite(words.value(1).toLongLong());
        } else if (words.value(0) == u"discover") {
            open_directory();
        } else if (words.value(0) == u"search") {
            search_directory(words.value(1));
        } else if (words.value(0) == u"close") {
            // ✕ with the choice to play on: the window hides and lets its page go.
            window.companion->user_settings->set_keep_playing_on_close(true);
            window.title_bar->btn_close->click();
            report("closed", monotonic_ns());
        } else if (words.value(0) == u"show") {
            report("show", monotonic_ns());
            nuvelta::raise_window(window);
            if (window.web_page)
                follow_titles();
            // The players started after this one close as they always did.
            window.companion->user_settings->set_keep_playing_on_close(false);
        } else if (words.value(0) == u"history") {
            open_history();
        } else if (words.value(0) == u"list") {
            open_list();
        } else if (words.value(0) == u"command") {
            // A page command as the dispatch gets it (`command record start`, `command pause`).
            report("commanded", monotonic_ns(), words.value(1));
            window.handle_web_command(words.value(1), words.value(2));
        } else if (words.value(0) == u"quit") {
            QCoreApplication::quit();
        }
    }

private:
    // The page's marks come back as its title.
    void follow_titles() {
        QObject::connect(window.web_page, &QWebEnginePage::titleChanged, [](const QString& title) {
            const QStringList parts = title.split(u':');
            if (parts.size() == 3)
                report(parts[0].toUtf8().constData(), monotonic_ns(), parts[2]);
        });
    }

    // The arrow key from the list's tab to Keşfet, as a keyboard user opens the view; reported
    // when its first answer has been drawn.
    void open_directory() {
        in_page(QStringLiteral("document.getElementById('tab-list').focus();") +
                    observer_script(results_drawn({}), mark(u"opened")),
                [this] { press(Qt::Key_Right); });
    }

    // Enter on the history view's tab, as a keyboard user opens it; reported when the view
    // shows its rows.
    void open_history() {
        const QString drawn =
            QStringLiteral("(!document.getElementById('history').hidden && "
                           "document.querySelectorAll('#history-list .history-item').length > 0)");
        in_page(QStringLiteral("document.getElementById('tab-history').focus();") +
                    observer_script(drawn, mark(u"history_drawn")),
                [this] {
                    report("entered", monotonic_ns());
                    press(Qt::Key_Return, QStringLiteral("\r"));
                });
    }

    // Enter on the list's tab, back from another view: a switch that builds nothing, the
    // floor of a view's opening as measured here.
    void open_list() {
        in_page(QStringLiteral("document.getElementById('tab-list').focus();") +
                    observer_script(QStringLiteral("!document.getElementById('list-view').hidden"),
                                    mark(u"list_drawn")),
                [this] {
                    report("entered", monotonic_ns());
                    press(Qt::Key_Return, QStringLiteral("\r"));
                });
    }

    // Enter in the view's search field holding `query`; the clock starts at that key press and
    // stops when the answer's rows have been drawn (their names begin with the query).
    void search_directory(const QString& query) {
        // Letters and digits only, so it needs no quoting in the script.
        if (query.isEmpty() || !std::all_of(query.begin(), query.end(), [](QChar c) {
                return c.isLetterOrNumber() && c.unicode() < 0x80;
            }))
            return;
        const QString field =
            QStringLiteral("{ const f = document.getElementById('dir-search'); f.value = '%1'; "
                           "f.focus(); }")
                .arg(query);
        in_page(field + observer_script(results_drawn(query + u' '), mark(u"drawn")), [this] {
            report("entered", monotonic_ns());
            press(Qt::Key_Return, QStringLiteral("\r"));
        });
    }

    // A title of its own each time, so that each mark changes the title.
    QString mark(QStringView name) { return name.toString() + u':' + QString::number(++sequence); }

    static QString results_drawn(const QString& name_start) {
        return QStringLiteral("(() => { const names = document.querySelectorAll('#dir-results "
                              ".dir-item .dir-name'); return names.length > 0 && "
                              "names[0].textContent.startsWith('%1'); })()")
            .arg(name_start);
    }

    void in_page(const QString& script, std::function<void()> then) {
        window.activateWindow();
        window.browser->setFocus();
        window.web_page->runJavaScript(script, [then](const QVariant&) { then(); });
    }

    void press(Qt::Key key, const QString& text = {}) {
        QWidget* target = window.browser->focusProxy();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }

    // Opens the player's context menu for the row and picks its favourite entry with the
    // keyboard, as a user would; the clock starts at that key press.
    void toggle_favorite(std::int64_t index) {
        if (index < 0 || index >= std::int64_t(window.stations.size()))
            return;
        const bool becomes = !nuvelta::is_favorite(window.stations[std::size_t(index)]);
        condition = QStringLiteral("(document.querySelector('.row[data-idx=\"%1\"]') || {dataset: "
                                   "{}}).dataset.fav === '%2'")
                        .arg(index)
                        .arg(becomes ? u"true" : u"false");
        awaited = QStringLiteral("shown");
        menu_watch.start();
        window.handle_web_command(QStringLiteral("contextmenu"), QString::number(index));
    }

    void choose_favorite_entry() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (!action->text().contains(u"Favori"))
                continue;
            menu_watch.stop();
            menu->setActiveAction(action);
            report("toggle", monotonic_ns());
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &press);
            return;
        }
    }

    RadioPlayer& window;
    QString condition = FIRST_ROW_SHOWN;
    QString awaited = QStringLiteral("rendered");
    int sequence = 0;
    QTimer menu_watch;
};

} // namespace

int main(int argc, char* argv[]) {
    report("main", monotonic_ns());
    nuvelta::prepare_media_environment();
    QApplication app(argc, argv);
    RadioPlayer window(BannerEndpoints::built_in(), directory_endpoints());
    window.show();
    report("constructed", monotonic_ns());

    Probe probe(window);
    nuvelta::bench::StdinCommands commands([&probe](const QString& line) { probe.command(line); });
    return app.exec();
}
