// Arbitrary bytes as an ICY stream, cut into reads of arbitrary sizes. The first bytes pick the
// interval and the cuts; the rest is the stream. However it is cut, the demuxer must hand out
// the same audio and the same blocks, each at the same audio offset, as when it is fed in one
// piece; no block may pass its bound; reading the header and the titles must not crash.
#include "fuzz_check.h"

#include "recording/icy_demuxer.h"
#include "recording/icy_title.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

struct Demuxed {
    QByteArray audio;
    QList<std::pair<qint64, QByteArray>> blocks;
};

// Feeds `stream` in reads whose sizes come from `seed` (0: in one piece).
Demuxed demux(qsizetype metaint, QByteArrayView stream, std::uint32_t seed) {
    nuvelta::IcyDemuxer demuxer(metaint);
    Demuxed out;
    std::uint32_t state = seed;
    while (!stream.isEmpty()) {
        qsizetype size = stream.size();
        if (seed != 0) {
            state = state * 1664525u + 1013904223u;
            // Mostly short reads, now and then a long one, as a socket gives them.
            size = std::min<qsizetype>(size, (state >> 28) < 12 ? 1 + (state >> 16) % 24
                                                                : 1 + (state >> 8) % 5000);
        }
        demuxer.feed(
            stream.first(size), [&](QByteArrayView audio) { out.audio += audio; },
            [&](QByteArrayView block) {
                FUZZ_CHECK(!block.isEmpty() && block.size() <= nuvelta::ICY_BLOCK_MAX &&
                           block.size() % 16 == 0);
                out.blocks.append({demuxer.audio_bytes(), block.toByteArray()});
            });
        stream = stream.sliced(size);
    }
    FUZZ_CHECK(demuxer.audio_bytes() == out.audio.size());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    // Small intervals most of the time, so that short inputs hold many blocks.
    const unsigned choice = unsigned(data[0]) << 8 | data[1];
    const qsizetype metaint = (choice & 0x8000) ? 0 : 1 + qsizetype(choice % 600);
    const std::uint32_t seed = std::uint32_t(data[2]) << 24 | std::uint32_t(data[3]) << 16 |
                               std::uint32_t(data[4]) << 8 | data[5] | 1u;
    const QByteArrayView stream = input.sliced(6);

    const Demuxed whole = demux(metaint, stream, 0);
    const Demuxed cut = demux(metaint, stream, seed);
    FUZZ_CHECK(whole.audio == cut.audio);
    FUZZ_CHECK(whole.blocks == cut.blocks);
    if (metaint == 0)
        FUZZ_CHECK(whole.audio == stream && whole.blocks.isEmpty());
    for (const auto& [offset, block] : whole.blocks) {
        FUZZ_CHECK(offset > 0 && offset % metaint == 0);
        (void)nuvelta::icy_stream_title(block);
    }
    (void)nuvelta::icy_stream_title(stream);

    const std::optional<nuvelta::IcyDemuxer> header =
        nuvelta::IcyDemuxer::for_header(stream.first(std::min<qsizetype>(stream.size(), 24)));
    if (header)
        FUZZ_CHECK(header->metaint() >= 0 && header->metaint() <= nuvelta::ICY_METAINT_MAX);
    return 0;
}
