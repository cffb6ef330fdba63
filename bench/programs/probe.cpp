// The player exactly as its entry starts it, watched from outside: it reports when the page has
// drawn the station list, and carries out the runner's commands through the player's own entry
// points (the command dispatch, the real context menu).
#include "app/radio_player.h"
#include "bench_clock.h"
#include "bridge/custom_web_page.h"
#include "playback/media_environment.h"
#include "stdin_commands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWebEngineView>

namespace {

using nuvelta::bench::monotonic_ns;
using nuvelta::bench::observer_script;
using nuvelta::bench::report;

const QString FIRST_ROW_SHOWN = QStringLiteral("document.querySelector('.row[data-idx=\"0\"]')");

class Probe {
public:
    explicit Probe(RadioPlayer& window)
        : window(window) {
        // The page call is queued before ours, so our script runs after loadStations.
        QObject::connect(&window, &RadioPlayer::page_called, [this](const QString& statement) {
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
        QObject::connect(window.web_page, &QWebEnginePage::titleChanged, [](const QString& title) {
            const QStringList parts = title.split(u':');
            if (parts.size() == 3)
                report(parts[0].toUtf8().constData(), monotonic_ns(), parts[2]);
        });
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
        } else if (words.value(0) == u"quit") {
            QCoreApplication::quit();
        }
    }

private:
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
    RadioPlayer window;
    window.show();
    report("constructed", monotonic_ns());

    Probe probe(window);
    nuvelta::bench::StdinCommands commands([&probe](const QString& line) { probe.command(line); });
    return app.exec();
}
