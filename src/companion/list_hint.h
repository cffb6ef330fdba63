#pragma once

#include "stations/stations_file.h"

#include <QObject>

// Whether the page says, above the list, that its stations are examples (the built-in list,
// whose addresses lie in reserved ranges) and offers Keşfet. It shows while the built-in list
// serves and goes for good once the user makes a list of their own: after that a save writes
// stations.json, and the next start reads it.
class ListHint : public QObject {
    Q_OBJECT

public:
    explicit ListHint(QObject* parent = nullptr);

    // How the list came to be at start.
    void list_loaded(nuvelta::StationsFileState state);
    // A station was added, edited, marked or deleted: the list is the user's own now.
    void list_made_own();
    [[nodiscard]] bool shows() const { return built_in_serves; }

signals:
    void changed(bool shows);

private:
    bool built_in_serves = false;
};
