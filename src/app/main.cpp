#include "app/radio_player.h"
#include "desktop/app_id.h"
#include "desktop/quiet_output.h"
#include "desktop/single_instance.h"
#include "player/media_environment.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    nuvelta::prepare_media_environment();
    nuvelta::quiet_output();
    QApplication app(argc, argv);
    // Shells match the window to the desktop entry by this name (Wayland's app id) and by the
    // X11 class, which Qt takes from the program's name "nuvelta", as the entry's StartupWMClass
    // says.
    QApplication::setDesktopFileName(nuvelta::app_id());

    // Decided before the window reads stations.json: a second copy never touches it.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Outcome::First:
        break;
    case SingleInstance::Outcome::RaisedFirst:
        return 0;
    case SingleInstance::Outcome::Refused:
        std::fputs("nuvelta: already running for this user; not starting a second copy\n", stderr);
        return 1;
    }

    RadioPlayer window;
    window.show();
    const int status = app.exec();
    // Stations are saved as each edit is made, by handlers that have all returned once the loop
    // is over; the window's teardown (its stream, its page) may take a while yet, and a copy
    // started again meanwhile need not wait for it. The bus name goes first, so that a copy
    // that finds the lock free finds the name free too, however long the rest takes.
    window.leave_bus();
    instance.release();
    return status;
}
