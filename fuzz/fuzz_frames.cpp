// Arbitrary bytes searched for frame and page boundaries. The first byte picks the format, the
// next two the offset to search from; the rest is the buffer. A boundary found must lie at or
// after that offset, inside the buffer, hold a valid header (a complete page with its checksum
// for Ogg), and be found again when the search starts at it; a header end of a chained Ogg
// stream must lie past its first page and inside the buffer.
#include "fuzz_check.h"

#include "recording/frame_finder.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const auto format = static_cast<nuvelta::FrameFormat>(data[0] % 3);
    const QByteArrayView buffer(reinterpret_cast<const char*>(data) + 3, qsizetype(size - 3));
    const qsizetype from = (qsizetype(data[1]) << 8 | data[2]) % (buffer.size() + 2) - 1;

    const std::optional<qsizetype> found = nuvelta::find_frame(format, buffer, from);
    if (found) {
        FUZZ_CHECK(*found >= from && *found >= 0 && *found < buffer.size());
        FUZZ_CHECK(nuvelta::find_frame(format, buffer, *found) == found);
        const QByteArrayView here = buffer.sliced(*found);
        switch (format) {
        case nuvelta::FrameFormat::Mp3: {
            const std::optional<qsizetype> length = nuvelta::mp3_frame_length(here);
            FUZZ_CHECK(length && *length > 4 && *length <= 1441);
            break;
        }
        case nuvelta::FrameFormat::Adts: {
            const std::optional<qsizetype> length = nuvelta::adts_frame_length(here);
            FUZZ_CHECK(length && *length > 7 && *length < 8192);
            break;
        }
        case nuvelta::FrameFormat::Ogg: {
            const std::optional<nuvelta::OggPage> page = nuvelta::ogg_page(here);
            FUZZ_CHECK(page && page->length >= 27 && page->length <= here.size());
            if (const std::optional<nuvelta::OggHeaders> headers =
                    nuvelta::ogg_headers(buffer, *found)) {
                FUZZ_CHECK(page->begins_stream && headers->serial == page->serial);
                FUZZ_CHECK(headers->end >= *found + page->length && headers->end <= buffer.size());
            }
            break;
        }
        }
    }
    if (const std::optional<nuvelta::OggHeaders> headers =
            nuvelta::ogg_headers(buffer, std::max<qsizetype>(from, 0)))
        FUZZ_CHECK(headers->end > from && headers->end <= buffer.size());
    return 0;
}
