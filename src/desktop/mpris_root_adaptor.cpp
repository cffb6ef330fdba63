#include "mpris_root_adaptor.h"

#include "app/radio_player.h"
#include "companion/background_play.h"
#include "companion/companion.h"
#include "desktop/mpris_service.h"
#include "desktop/window_raise.h"

#include <QMetaObject>

MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service)
    , service(*service) {}

QStringList MprisRootAdaptor::supported_mime_types() const {
    return nuvelta::mpris::supported_mime_types();
}

void MprisRootAdaptor::Raise() {
    nuvelta::raise_window(service.radio());
}

void MprisRootAdaptor::Quit() {
    // As the title bar's close button does while the window is not kept playing in the
    // background, and an end of the program even then; queued, so that the caller has its
    // answer before the window and, with it, the connection are gone.
    QMetaObject::invokeMethod(service.radio().companion->background_play.get(),
                              &BackgroundPlay::quit, Qt::QueuedConnection);
}
