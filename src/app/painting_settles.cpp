/*
 * Reports when a watched widget's painting has died down. An event filter restarts the quiet timer
 * on each paint, while the limit timer runs untouched from the watch. Whichever timer fires first
 * ends the watch and emits settled.
 */
#include "app/painting_settles.h"

#include <QEvent>

PaintingSettles::PaintingSettles(int quiet_ms, int limit_ms, QObject* parent)
    : QObject(parent) {
    // Both timers are single-shot and share one finish, so each watch emits settled once.
    for (auto [timer, ms] : {std::pair{&quiet, quiet_ms}, std::pair{&limit, limit_ms}}) {
        timer->setSingleShot(true);
        timer->setInterval(ms);
        connect(timer, &QTimer::timeout, this, &PaintingSettles::finish);
    }
}

void PaintingSettles::watch(QWidget* watched) {
    if (surface)
        surface->removeEventFilter(this);
    surface = watched;
    if (surface)
        surface->installEventFilter(this);
    quiet.start();
    limit.start();
}

bool PaintingSettles::eventFilter(QObject* watched, QEvent* event) {
    // The limit timer is never restarted here: with 100 and 1000, a paint every 50 ms still
    // settles at 1000.
    if (watched == surface && event->type() == QEvent::Paint && quiet.isActive())
        quiet.start();
    return false;
}

void PaintingSettles::finish() {
    quiet.stop();
    limit.stop();
    if (surface)
        surface->removeEventFilter(this);
    surface.clear();
    emit settled();
}
