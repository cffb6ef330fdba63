// Arbitrary bytes as a downloaded playlist. The first byte picks the reply's content type, the
// playlist's own address and whether the body was cut off; the rest is the body. Whatever it
// holds, the reader must not crash, and every entry it yields, by any of the formats, must be
// an absolute http or https address that reads back as itself, each once.
#include "fuzz_check.h"

#include "player/playlist.h"

#include <QByteArray>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr const char* CONTENT_TYPES[] = {
    "",           "audio/x-scpls",        "audio/x-mpegurl", "audio/mpegurl",
    "text/plain", "application/xspf+xml", "video/x-ms-asf",  "application/vnd.apple.mpegurl",
};

const QUrl& base_of(std::uint8_t choice) {
    static const QUrl BASES[] = {
        QUrl(QStringLiteral("http://radyo.example/yayin/liste.pls?kanal=1")),
        QUrl(QStringLiteral("https://127.0.0.1:8443/a/b/c.m3u")),
        QUrl(QStringLiteral("file:///home/dinleyici/liste.m3u")),
        QUrl(),
    };
    return BASES[choice % 4];
}

void check_entries(const QList<QUrl>& entries) {
    QSet<QString> seen;
    for (const QUrl& entry : entries) {
        FUZZ_CHECK(nuvelta::is_stream_address(entry));
        const QString text = entry.toString(QUrl::FullyEncoded);
        const QUrl again(text, QUrl::StrictMode);
        FUZZ_CHECK(again.isValid() && again == entry);
        FUZZ_CHECK(!seen.contains(text));
        seen.insert(text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    const QByteArrayView body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QByteArrayView content_type(CONTENT_TYPES[choice % 8]);
    const QUrl& base = base_of(std::uint8_t(choice >> 3));
    const bool complete = (choice & 0x20) == 0;

    (void)nuvelta::is_audio_type(body.first(std::min<qsizetype>(body.size(), 64)));
    for (const auto reading : {nuvelta::Reading::AsServed, nuvelta::Reading::NotAudio}) {
        const nuvelta::PlaylistKind kind = nuvelta::playlist_kind(body, content_type, reading);
        const QList<QUrl> entries = nuvelta::playlist_entries(body, kind, base, complete);
        if (kind == nuvelta::PlaylistKind::None || kind == nuvelta::PlaylistKind::Hls)
            FUZZ_CHECK(entries.isEmpty());
        check_entries(entries);
    }
    const nuvelta::PlaylistKind kind = nuvelta::playlist_kind(body, content_type);
    for (const auto other : {nuvelta::PlaylistKind::Pls, nuvelta::PlaylistKind::M3u,
                             nuvelta::PlaylistKind::Xspf, nuvelta::PlaylistKind::Asx}) {
        if (other != kind)
            check_entries(nuvelta::playlist_entries(body, other, base, complete));
    }
    return 0;
}
