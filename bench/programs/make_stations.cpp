// Writes a stations.json of generated stations: make_stations <count> <path> [first-url]
#include "stations/stations_file.h"
#include "support/generated_stations.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // Fewer than two arguments is a usage error with exit status 2, kept apart from a failed
    // write's 1.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <count> <path> [first-url]\n", argv[0]);
        return 2;
    }
    // strtoull reads the count in base 10; text with no leading digits gives 0 stations.
    const auto list = nuvelta::bench::generated_stations(std::strtoull(argv[1], nullptr, 10),
                                                         argc > 3 ? argv[3] : "");
    return nuvelta::write_stations_file(QString::fromLocal8Bit(argv[2]), list) ? 0 : 1;
}
