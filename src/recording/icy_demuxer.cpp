/*
 * Splits an ICY stream with a three-state machine: interval audio bytes, one length byte, then
 * that block's bytes. left counts down across chunk boundaries, so any cut of the input gives the
 * same output. for_header checks the icy-metaint value, and a demuxer with interval 0 passes every
 * chunk through as audio.
 */
#include "recording/icy_demuxer.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>

namespace nuvelta {

IcyDemuxer::IcyDemuxer(qsizetype metaint)
    : interval(metaint >= 0 && metaint <= ICY_METAINT_MAX ? metaint : 0)
    , left(interval) {
    Q_ASSERT(metaint >= 0 && metaint <= ICY_METAINT_MAX);
}

std::optional<IcyDemuxer> IcyDemuxer::for_header(QByteArrayView value) {
    const QByteArrayView digits = value.trimmed();
    if (digits.isEmpty())
        return IcyDemuxer(0);
    qsizetype metaint = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, failure] = std::from_chars(digits.data(), end, metaint);
    // Trailing text such as "8192x" leaves stop short of end and is refused; so are 0 and values
    // past the maximum.
    if (failure != std::errc() || stop != end || metaint < 1 || metaint > ICY_METAINT_MAX)
        return std::nullopt;
    return IcyDemuxer(metaint);
}

void IcyDemuxer::feed(QByteArrayView chunk, const AudioSink& on_audio,
                      const MetadataSink& on_metadata) {
    if (interval == 0) {
        audio_total += chunk.size();
        if (!chunk.isEmpty())
            on_audio(chunk);
        return;
    }
    while (!chunk.isEmpty()) {
        switch (expect) {
        case Expect::Audio: {
            const qsizetype taken = std::min(left, chunk.size());
            audio_total += taken;
            on_audio(chunk.first(taken));
            chunk = chunk.sliced(taken);
            left -= taken;
            if (left == 0)
                expect = Expect::Length;
            break;
        }
        case Expect::Length:
            // The byte counts 16-byte units: a length byte of 2 means a 32-byte block follows.
            left = qsizetype(static_cast<unsigned char>(chunk.front())) * 16;
            chunk = chunk.sliced(1);
            if (left == 0) {
                left = interval;
                expect = Expect::Audio;
            } else {
                block.reserve(left);
                expect = Expect::Block;
            }
            break;
        case Expect::Block: {
            const qsizetype taken = std::min(left, chunk.size());
            block.append(chunk.first(taken));
            chunk = chunk.sliced(taken);
            left -= taken;
            if (left == 0) {
                // on_metadata runs only once the whole block is in, however many chunks it
                // spanned.
                on_metadata(block);
                block.resize(0); // keeps its capacity, at most one block's
                left = interval;
                expect = Expect::Audio;
            }
            break;
        }
        }
    }
}

} // namespace nuvelta
