#include "app/radio_player.h"
#include "playback/media_environment.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    nuvelta::prepare_media_environment();
    QApplication app(argc, argv);
    RadioPlayer window;
    window.show();
    return app.exec();
}
