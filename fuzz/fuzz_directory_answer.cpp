// Arbitrary bytes as a directory's search answer: read it, map each station to a record, and
// save and load the records as the stations file does.
#include "fuzz_check.h"

#include "directory/directory_answer.h"
#include "stations/stations_file.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto answer = nuvelta::read_directory_answer(bytes);
    if (!answer)
        return 0;
    FUZZ_CHECK(answer->stations.size() <= answer->entries);

    nuvelta::StationList records = nuvelta::StationList::array();
    for (const nuvelta::DirectoryStation& station : answer->stations) {
        const QUrl address(QString::fromStdString(station.address));
        FUZZ_CHECK(address.scheme() == u"http" || address.scheme() == u"https");
        FUZZ_CHECK(!address.host().isEmpty());
        FUZZ_CHECK(station.name.find_first_of("\r\n\t") == std::string::npos);
        const nuvelta::Station record = nuvelta::station_record(station);
        FUZZ_CHECK(record.begin().key() == "name");
        FUZZ_CHECK(record.size() == 8);
        FUZZ_CHECK(nuvelta::is_listed(nuvelta::StationList::array({record}), station));
        records.push_back(record);
        (void)nuvelta::directory_view_json(nuvelta::DirectoryState::Results, answer->stations);
    }

    // Every record the directory gives saves and loads back as it was.
    const std::string saved = nuvelta::format_station_list(records);
    bool exact = false;
    const auto reloaded = nuvelta::parse_station_list(saved, &exact);
    FUZZ_CHECK(reloaded.has_value());
    FUZZ_CHECK(exact);
    FUZZ_CHECK(*reloaded == records);
    FUZZ_CHECK(nuvelta::format_station_list(*reloaded) == saved);
    return 0;
}
