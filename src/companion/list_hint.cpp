#include "companion/list_hint.h"

ListHint::ListHint(QObject* parent)
    : QObject(parent) {}

void ListHint::list_loaded(nuvelta::StationsFileState state) {
    // An unusable file also leaves the built-in list serving; its bytes wait in stations.json
    // until the first save keeps them aside.
    const bool built_in = state == nuvelta::StationsFileState::Missing ||
                          state == nuvelta::StationsFileState::Unusable;
    if (built_in == built_in_serves)
        return;
    built_in_serves = built_in;
    emit changed(built_in_serves);
}

void ListHint::list_made_own() {
    if (!built_in_serves)
        return;
    built_in_serves = false;
    emit changed(false);
}
