// Arbitrary bytes as an Ogg stream, cut into reads of arbitrary sizes: every byte is passed on
// once, in order (what is not yet passed on is only the end still being gathered, within its
// bound), and reading the titles must not crash.
#include "fuzz_check.h"

#include "recording/ogg_comments.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// A page can be no longer than its header, 255 lacing values and 255 segments of 255.
constexpr qsizetype PAGE_MAX = 27 + 255 + 255 * 255;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    std::uint32_t state = std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 |
                          std::uint32_t(data[2]) << 8 | data[3] | 1u;
    QByteArrayView stream = input.sliced(4);
    nuvelta::OggTitles titles;
    QByteArray passed;
    while (!stream.isEmpty()) {
        state = state * 1664525u + 1013904223u;
        const qsizetype cut = std::min<qsizetype>(stream.size(), 1 + (state >> 8) % 9000);
        titles.feed(
            stream.first(cut), [&passed](QByteArrayView pages) { passed.append(pages); },
            [](const QString& title) { (void)title.size(); });
        stream = stream.sliced(cut);
    }
    const QByteArrayView fed = input.sliced(4);
    FUZZ_CHECK(fed.startsWith(passed));
    FUZZ_CHECK(fed.size() - passed.size() <= nuvelta::OGG_COMMENT_MAX + 2 * PAGE_MAX);
    // A title is read from any packet that looks like a comment header without crashing.
    (void)nuvelta::ogg_comment_title(fed);
    return 0;
}
