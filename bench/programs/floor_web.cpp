// The floor of the player's web side: a bare frameless 380×640 web view on a small local page,
// nothing else. With --tick it also sets one text node once a second, as the player's elapsed
// clock does while a station plays; with --second-text=late a second text node half a second
// after each tick (a second frame a second, as a page told something else between the clock's
// ticks draws), with --second-text=same in the same turn as the tick (one frame). Built as
// nuvelta_floor_web_media it also holds a media player and its audio output from the start, as the
// player does, and plays what the runner names: the two floors in one process, to tell the stack's
// share of a figure from the program's and the page's; with --media-after-show it makes them only
// once the view has started loading, so that their set-up overlaps the web engine's start. The bare
// floor does not even link Qt Multimedia.
#include "bench_clock.h"
#include "stdin_commands.h"

#include <QApplication>
#ifdef NUVELTA_FLOOR_WITH_MEDIA
#include <QAudioOutput>
#include <QMediaPlayer>
#endif
#include <QDir>
#include <QTime>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>

using nuvelta::bench::monotonic_ns;
using nuvelta::bench::report;

int main(int argc, char* argv[]) {
    report("main", monotonic_ns());
    QApplication app(argc, argv);
    const bool tick = app.arguments().contains(QStringLiteral("--tick"));
#ifdef NUVELTA_FLOOR_WITH_MEDIA
    std::optional<QAudioOutput> output;
    std::optional<QMediaPlayer> player;
    const auto make_media = [&] {
        output.emplace();
        player.emplace();
        player->setAudioOutput(&*output);
        output->setVolume(0.75f);
    };
    const bool media_late = app.arguments().contains(QStringLiteral("--media-after-show"));
    if (!media_late)
        make_media();
#endif

    QWebEngineView view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.resize(380, 640);
    view.setUrl(QUrl::fromLocalFile(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("floor.html"))));
    view.show();
#ifdef NUVELTA_FLOOR_WITH_MEDIA
    if (media_late)
        make_media();
#endif
    report("constructed", monotonic_ns());

    QObject::connect(&view, &QWebEngineView::loadFinished, [&view](bool ok) {
        report("loaded", monotonic_ns());
        if (ok)
            view.page()->runJavaScript(nuvelta::bench::observer_script(
                QStringLiteral("true"), QStringLiteral("rendered:1")));
    });
    QObject::connect(view.page(), &QWebEnginePage::titleChanged, [](const QString& title) {
        const QStringList parts = title.split(u':');
        if (parts.size() == 3)
            report(parts[0].toUtf8().constData(), monotonic_ns(), parts[2]);
    });

    const bool second_late = app.arguments().contains(QStringLiteral("--second-text=late"));
    const bool second_same = app.arguments().contains(QStringLiteral("--second-text=same"));
    QTimer clock;
    int seconds = 0;
    const auto second_text = [&view, &seconds] {
        view.page()->runJavaScript(QStringLiteral("setSecondText(\"Kayıt %1:%2\");")
                                       .arg(seconds / 60)
                                       .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    };
    QObject::connect(&clock, &QTimer::timeout, [&] {
        const QString text = QTime(0, 0).addSecs(++seconds).toString(QStringLiteral("hh:mm:ss"));
        view.page()->runJavaScript(QStringLiteral("setTimeInfo(\"%1\");").arg(text));
        if (second_same)
            second_text();
        else if (second_late)
            QTimer::singleShot(500, &view, second_text);
    });
    if (tick)
        clock.start(1000);

    nuvelta::bench::StdinCommands commands([&](const QString& line) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
#ifdef NUVELTA_FLOOR_WITH_MEDIA
        if (words.value(0) == u"play") {
            report("played", monotonic_ns());
            player->setSource(QUrl(words.value(1)));
            player->play();
        }
#endif
        if (words.value(0) == u"quit") {
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
