// Test helper: saves generated 10,000-station lists one generation after another into
// stations.json in the given directory, until it is killed. Before each save it prints
// "saving <g>", after it "saved <g>" (or "failed <g>").
// Usage: save_loop <directory> <first generation>
#include "stations/stations_file.h"
#include "support/generated_stations.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 3 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 2;
    const QString path = QString::fromLatin1(nuvelta::STATIONS_FILE);
    for (int generation = std::atoi(argv[2]);; ++generation) {
        const auto list = nuvelta::test::generated_station_list(generation);
        std::printf("saving %d\n", generation);
        std::fflush(stdout);
        const bool saved = nuvelta::write_stations_file(path, list);
        std::printf("%s %d\n", saved ? "saved" : "failed", generation);
        std::fflush(stdout);
    }
}
