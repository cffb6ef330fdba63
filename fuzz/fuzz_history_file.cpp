// Arbitrary bytes as history.json: read, bound, write, read again.
#include "fuzz_check.h"

#include "companion/title_history.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Rejected bytes end the run; only what parse_history accepts is checked.
    auto read = nuvelta::parse_history(bytes);
    if (!read)
        return 0;
    FUZZ_CHECK(read->size() <= nuvelta::HISTORY_LIMIT);
    nuvelta::TitleHistory history;
    // Each entry kept after restore must meet the bounds below, and find by its id must return
    // that same entry, so kept ids are distinct.
    history.restore(*read);
    for (const auto& entry : history.entries()) {
        FUZZ_CHECK(!entry.title.isEmpty() && entry.title.size() <= nuvelta::HISTORY_TITLE_LIMIT);
        FUZZ_CHECK(entry.station.size() <= nuvelta::HISTORY_STATION_LIMIT);
        FUZZ_CHECK(!entry.title.contains(u'\n') && !entry.station.contains(u'\n'));
        FUZZ_CHECK(entry.began.isValid());
        FUZZ_CHECK(history.find(entry.id) == &entry);
    }

    // What the program writes, it reads back as written.
    const std::string written = nuvelta::format_history(history.entries());
    const auto again = nuvelta::parse_history(written);
    FUZZ_CHECK(again.has_value());
    nuvelta::TitleHistory reread;
    reread.restore(*again);
    // Comparing both the entries and the bytes means a second round trip changes nothing.
    FUZZ_CHECK(reread.entries() == history.entries());
    FUZZ_CHECK(nuvelta::format_history(reread.entries()) == written);
    return 0;
}
