#include "app/radio_player.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    RadioPlayer window;
    window.show();
    return app.exec();
}
