// The floor of the player's sound side: Qt Multimedia alone, one media player into one audio
// output at the player's start volume, playing what the runner names.
#include "bench_clock.h"
#include "stdin_commands.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QUrl>

using nuvelta::bench::monotonic_ns;
using nuvelta::bench::report;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QAudioOutput output;
    QMediaPlayer player;
    player.setAudioOutput(&output);
    output.setVolume(0.75f);

    nuvelta::bench::StdinCommands commands([&player](const QString& line) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.value(0) == u"play") {
            report("played", monotonic_ns());
            player.setSource(QUrl(words.value(1)));
            player.play();
        } else if (words.value(0) == u"quit") {
            QCoreApplication::quit();
        }
    });
    report("ready", monotonic_ns());
    return app.exec();
}
