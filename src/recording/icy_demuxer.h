#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>

namespace nuvelta {

// Audio bytes between two ICY metadata blocks, as the server's icy-metaint header names them. The
// servers in use send 8,192 (Shoutcast) to 65,536; more than a mebibyte is no stream's.
inline constexpr qsizetype ICY_METAINT_MAX = 1 << 20;
// A metadata block's length is one byte counting 16-byte units: 4,080 bytes at most.
inline constexpr qsizetype ICY_BLOCK_MAX = 255 * 16;

// Splits an ICY stream into its audio bytes and its metadata blocks, exact however the bytes are
// cut into chunks. It holds at most one metadata block; audio passes through as views of the fed
// chunk, in order, and every block is handed over after all the audio that came before it.
class IcyDemuxer {
public:
    using AudioSink = std::function<void(QByteArrayView audio)>;
    using MetadataSink = std::function<void(QByteArrayView block)>;

    // `metaint` 0: a stream without metadata, all audio. Else 1 to ICY_METAINT_MAX.
    explicit IcyDemuxer(qsizetype metaint = 0);

    // The demuxer for a reply whose icy-metaint header holds `value` (empty when the header is
    // absent: all audio), or nullopt when the value is no count in range, which leaves the stream
    // unreadable since its blocks could not be told from its audio.
    [[nodiscard]] static std::optional<IcyDemuxer> for_header(QByteArrayView value);

    // Hands out the chunk's audio and each metadata block it completes (with its NUL padding,
    // without the length byte); an empty block (length 0, "no change") is not handed out. The
    // views are valid during the call only.
    void feed(QByteArrayView chunk, const AudioSink& on_audio, const MetadataSink& on_metadata);

    // Audio bytes handed out so far: during on_metadata, the stream offset the block stands at.
    [[nodiscard]] qint64 audio_bytes() const { return audio_total; }
    [[nodiscard]] qsizetype metaint() const { return interval; }

private:
    enum class Expect { Audio, Length, Block };

    qsizetype interval;
    Expect expect = Expect::Audio;
    qsizetype left;   // audio bytes until the next length byte, or block bytes still missing
    QByteArray block; // the block being gathered
    qint64 audio_total = 0;
};

} // namespace nuvelta
