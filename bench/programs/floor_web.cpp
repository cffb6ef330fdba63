// The floor of the player's web side: a bare frameless 380×640 web view on a small local page,
// nothing else. With --tick it also sets one text node once a second, as the player's elapsed
// clock does while a station plays.
#include "bench_clock.h"
#include "stdin_commands.h"

#include <QApplication>
#include <QDir>
#include <QTime>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

using nuvelta::bench::monotonic_ns;
using nuvelta::bench::report;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool tick = app.arguments().contains(QStringLiteral("--tick"));

    QWebEngineView view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.resize(380, 640);
    view.setUrl(QUrl::fromLocalFile(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("floor.html"))));
    view.show();

    QObject::connect(&view, &QWebEngineView::loadFinished, [&view](bool ok) {
        if (ok)
            view.page()->runJavaScript(
                nuvelta::bench::observer_script(QStringLiteral("true"), QStringLiteral("rendered:1")));
    });
    QObject::connect(view.page(), &QWebEnginePage::titleChanged, [](const QString& title) {
        const QStringList parts = title.split(u':');
        if (parts.size() == 3)
            report(parts[0].toUtf8().constData(), monotonic_ns(), parts[2]);
    });

    QTimer clock;
    int seconds = 0;
    QObject::connect(&clock, &QTimer::timeout, [&] {
        const QString text = QTime(0, 0).addSecs(++seconds).toString(QStringLiteral("hh:mm:ss"));
        view.page()->runJavaScript(QStringLiteral("setTimeInfo(\"%1\");").arg(text));
    });
    if (tick)
        clock.start(1000);

    nuvelta::bench::StdinCommands commands([](const QString& line) {
        if (line == u"quit")
            QCoreApplication::quit();
    });
    return app.exec();
}
