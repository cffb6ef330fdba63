/*
 * Recognises and reads internet-radio playlists (PLS, M3U, XSPF, ASX) from downloaded bytes.
 * playlist_kind judges a body by its leading bytes first, then by the reply's media type, and, for
 * bodies known not to be audio, by whether it is a bare list of http(s) addresses.
 * playlist_entries picks the reader for that kind. Each reader yields raw entry texts, which are
 * decoded as UTF-8, resolved against the playlist's address, kept only when they are stream
 * addresses, and deduplicated. bounded caps every body at MAX_PLAYLIST_BYTES and clears the
 * complete flag on a cut, so line readers drop a possibly half-written last line.
 */
#include "player/playlist.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace nuvelta {

namespace {

// Stripped before judging, so a body starting with it still matches "[playlist]" or "#EXTM3U".
constexpr QByteArrayView BOM("\xEF\xBB\xBF");

// ASCII whitespace, tested byte by byte; bytes of multibyte UTF-8 never match.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Lowers ASCII letters only, so every "nocase" test here ignores case just for A to Z.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool starts_with_nocase(QByteArrayView text, QByteArrayView prefix) {
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

// Equal lengths plus a matching prefix amount to whole equality.
bool equals_nocase(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && starts_with_nocase(a, b);
}

bool contains_nocase(QByteArrayView text, QByteArrayView needle) {
    // The bound keeps each candidate slice at least as long as the needle; the first byte is
    // checked before the full comparison.
    for (qsizetype i = 0; i + needle.size() <= text.size(); ++i) {
        if (lower(text[i]) == lower(needle[0]) && starts_with_nocase(text.sliced(i), needle))
            return true;
    }
    return false;
}

// Narrows the view without copying; an all-space view becomes empty.
QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && is_space(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && is_space(text.back()))
        text.chop(1);
    return text;
}

QByteArrayView without_bom(QByteArrayView body) {
    return body.startsWith(BOM) ? body.sliced(BOM.size()) : body;
}

// Only ever clears `complete` and never sets it, so a caller's false survives.
QByteArrayView bounded(QByteArrayView body, bool& complete) {
    if (body.size() > MAX_PLAYLIST_BYTES) {
        complete = false;
        return body.first(MAX_PLAYLIST_BYTES);
    }
    return body;
}

// Drops parameters, trims and lowers: " Audio/MPEG; charset=x" gives "audio/mpeg".
QByteArray media_type(QByteArrayView content_type) {
    const qsizetype semicolon = content_type.indexOf(';');
    return trimmed(semicolon < 0 ? content_type : content_type.first(semicolon))
        .toByteArray()
        .toLower();
}

// The lines of a body, CR, LF and CRLF alike; a last line without its end is left out when the
// body was cut off, since it may be half an address.
std::vector<QByteArrayView> lines_of(QByteArrayView body, bool complete) {
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // Each CR or LF ends a line, so "a\r\nb" gives "a", "" and "b". Readers skip the empty one
        // after trimming.
        if (body[i] == '\r' || body[i] == '\n') {
            lines.push_back(body.sliced(start, i - start));
            start = i + 1;
        }
    }
    // Text after the last line end is kept only when the body was not cut off.
    if (complete && start < body.size())
        lines.push_back(body.sliced(start));
    return lines;
}

QByteArrayView first_line(QByteArrayView body) {
    // Passes true because only the first non-empty line matters here.
    for (QByteArrayView line : lines_of(body, true)) {
        line = trimmed(line);
        if (!line.isEmpty())
            return line;
    }
    return {};
}

// The name of an XML document's first element, lower case, without a namespace prefix.
QByteArray root_element(QByteArrayView body) {
    qsizetype i = 0;
    while (i < body.size()) {
        while (i < body.size() && is_space(body[i]))
            ++i;
        // Text before any element means the body is not XML as read here, so the result is empty.
        if (i >= body.size() || body[i] != '<')
            return {};
        const QByteArrayView rest = body.sliced(i);
        if (rest.startsWith("<!--")) {
            const qsizetype end = body.indexOf("-->", i + 4);
            if (end < 0)
                return {};
            i = end + 3;
        } else if (rest.startsWith("<?") || rest.startsWith("<!")) {
            const qsizetype end = body.indexOf('>', i);
            if (end < 0)
                return {};
            i = end + 1;
        } else {
            qsizetype end = i + 1;
            while (end < body.size() && !is_space(body[end]) && body[end] != '>' &&
                   body[end] != '/')
                ++end;
            // The name ends at whitespace, '>' or '/'. "<ASX version=3>" gives "asx", and
            // "<x:Playlist>" gives "playlist".
            QByteArray name = body.sliced(i + 1, end - i - 1).toByteArray().toLower();
            const qsizetype colon = name.lastIndexOf(':');
            return colon < 0 ? name : name.sliced(colon + 1);
        }
    }
    return {};
}

// The five named entities and numeric references; a stray `&`, common in ASX files, stays.
QByteArray decode_entities(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const qsizetype end = text.indexOf(';', i);
        // With no ';' or one more than ten bytes on, the '&' is copied alone, so "a&b=c" stays as
        // it is.
        if (end < 0 || end - i > 10) {
            out += '&';
            continue;
        }
        const QByteArrayView name = text.sliced(i + 1, end - i - 1);
        static const std::pair<QByteArrayView, char> NAMED[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        const auto named = std::find_if(std::begin(NAMED), std::end(NAMED),
                                        [&](const auto& entity) { return entity.first == name; });
        if (named != std::end(NAMED)) {
            out += named->second;
            i = end;
            continue;
        }
        // "#x41" is read as hex and "#65" as decimal.
        if (name.size() >= 2 && name[0] == '#') {
            bool ok = false;
            const uint code = lower(name[1]) == 'x' ? name.sliced(2).toUInt(&ok, 16)
                                                    : name.sliced(1).toUInt(&ok, 10);
            // Only Unicode scalar values are accepted: nonzero, at most 0x10FFFF, and not
            // surrogates.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t character = code;
                // Written as UTF-8 bytes, so the output stays in the input's encoding.
                out += QString::fromUcs4(&character, 1).toUtf8();
                i = end;
                continue;
            }
        }
        // An unknown name such as "nbsp" keeps its '&'; the bytes after it are copied by later
        // turns of the loop.
        out += '&';
    }
    return out;
}

// One element tag as a lenient reader sees it: markup need not be well formed.
struct Tag {
    QByteArray name; // lower case, without a namespace prefix
    bool closing = false;
    bool self_closing = false;
    // A view into the scanned body: the raw text after the name up to, but excluding, '>', with
    // any trailing '/'.
    QByteArrayView attributes;
};

// Returns the first attribute named `wanted`, in any case. Values may be in single or double
// quotes, or bare up to whitespace; a name with no '=' is skipped.
QByteArray attribute(QByteArrayView attributes, QByteArrayView wanted) {
    qsizetype i = 0;
    const qsizetype n = attributes.size();
    while (i < n) {
        while (i < n && (is_space(attributes[i]) || attributes[i] == '/'))
            ++i;
        const qsizetype name_start = i;
        while (i < n && !is_space(attributes[i]) && attributes[i] != '=' && attributes[i] != '/')
            ++i;
        const QByteArrayView name = attributes.sliced(name_start, i - name_start);
        while (i < n && is_space(attributes[i]))
            ++i;
        if (i >= n || attributes[i] != '=') {
            // The extra step keeps the loop from stalling when nothing was consumed.
            if (name.isEmpty())
                ++i;
            continue;
        }
        ++i;
        while (i < n && is_space(attributes[i]))
            ++i;
        qsizetype value_start = i;
        qsizetype value_end = i;
        if (i < n && (attributes[i] == '"' || attributes[i] == '\'')) {
            const char quote = attributes[i];
            value_start = i + 1;
            value_end = attributes.indexOf(quote, value_start);
            // An unclosed quote makes the rest of the attributes the value.
            if (value_end < 0)
                value_end = n;
            i = value_end + 1;
        } else {
            while (i < n && !is_space(attributes[i]))
                ++i;
            value_end = i;
        }
        if (equals_nocase(name, wanted))
            return decode_entities(attributes.sliced(value_start, value_end - value_start));
    }
    return {};
}

// Walks the tags of `body`, handing `on_tag` each tag and `on_text` the text between tags
// (CDATA included, entities still encoded). Stops at a tag or comment left unfinished.
template <typename OnTag, typename OnText>
void scan_markup(QByteArrayView body, OnTag on_tag, OnText on_text) {
    qsizetype i = 0;
    while (i < body.size()) {
        const qsizetype open = body.indexOf('<', i);
        if (open < 0)
            return;
        if (open > i)
            on_text(body.sliced(i, open - i), false);
        const QByteArrayView rest = body.sliced(open);
        if (rest.startsWith("<!--")) {
            const qsizetype end = body.indexOf("-->", open + 4);
            if (end < 0)
                return;
            i = end + 3;
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            // CDATA contents go out raw, with the flag set, so the caller does not decode them.
            const qsizetype start = open + 9;
            const qsizetype end = body.indexOf("]]>", start);
            if (end < 0)
                return;
            on_text(body.sliced(start, end - start), true);
            i = end + 3;
            continue;
        }
        qsizetype close = open + 1;
        char quote = 0;
        // Skips any '>' inside a quoted value, so <ref href="a>b"> stays one tag.
        while (close < body.size() && (quote || body[close] != '>')) {
            if (quote && body[close] == quote)
                quote = 0;
            else if (!quote && (body[close] == '"' || body[close] == '\''))
                quote = body[close];
            ++close;
        }
        // An unclosed tag ends the scan, so the half-written last element of a cut body is never
        // reported.
        if (close >= body.size())
            return;
        i = close + 1;
        // Declarations and processing instructions are consumed without a callback.
        if (rest.startsWith("<?") || rest.startsWith("<!"))
            continue;
        Tag tag;
        qsizetype name_start = open + 1;
        if (name_start < close && body[name_start] == '/') {
            tag.closing = true;
            ++name_start;
        }
        qsizetype name_end = name_start;
        // The end is at most `close`, which excludes '>', so the name stops at whitespace, '/' or
        // the tag's end.
        while (name_end < close && !is_space(body[name_end]) && body[name_end] != '/')
            ++name_end;
        tag.name = body.sliced(name_start, name_end - name_start).toByteArray().toLower();
        const qsizetype colon = tag.name.lastIndexOf(':');
        if (colon >= 0)
            tag.name = tag.name.sliced(colon + 1);
        // True for "<br/>", whose name is still "br".
        tag.self_closing = body[close - 1] == '/';
        tag.attributes = body.sliced(name_end, close - name_end);
        on_tag(tag);
    }
}

std::vector<QByteArray> pls_entries(QByteArrayView body, bool complete) {
    // (N of FileN, position) keeps the order of the numbers, then of appearance.
    std::vector<std::pair<quint64, QByteArray>> files;
    // Starts true, so keys before any section header still count.
    bool in_playlist = true;
    for (QByteArrayView line : lines_of(body, complete)) {
        line = trimmed(line);
        if (line.startsWith('[')) {
            // Any header switches sections; only [playlist], in any case, keeps entries being
            // read.
            in_playlist = equals_nocase(trimmed(line), "[playlist]");
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!in_playlist || equals < 0)
            continue;
        const QByteArrayView key = trimmed(line.first(equals));
        // Needs "File" plus at least one digit: "File" alone, "Title1" and "File1a" are skipped.
        if (!starts_with_nocase(key, "file") || key.size() == 4)
            continue;
        const QByteArrayView digits = key.sliced(4);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        bool ok = false;
        quint64 number = digits.toULongLong(&ok);
        if (!ok)
            number = std::numeric_limits<quint64>::max();
        files.emplace_back(number, trimmed(line.sliced(equals + 1)).toByteArray());
    }
    // Numeric and stable: File10, File2, File2 come out as the first File2, the second File2, then
    // File10.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QByteArray> entries;
    entries.reserve(files.size());
    for (auto& file : files)
        entries.push_back(std::move(file.second));
    return entries;
}

std::vector<QByteArray> m3u_entries(QByteArrayView body, bool complete) {
    std::vector<QByteArray> entries;
    for (QByteArrayView line : lines_of(body, complete)) {
        line = trimmed(line);
        // Comment lines, #EXTINF included, are skipped; relative references stay and are resolved
        // later.
        if (!line.isEmpty() && !line.startsWith('#'))
            entries.push_back(line.toByteArray());
    }
    return entries;
}

std::vector<QByteArray> xspf_entries(QByteArrayView body) {
    std::vector<QByteArray> entries;
    // Counts open tracks, so nested or unbalanced tags never push it below zero.
    int tracks_open = 0;
    bool in_location = false;
    QByteArray location;
    scan_markup(
        body,
        [&](const Tag& tag) {
            // A self-closing track neither opens nor closes one.
            if (tag.name == "track" && !tag.self_closing)
                tracks_open = std::max(0, tracks_open + (tag.closing ? -1 : 1));
            if (tag.name != "location")
                return;
            // Only a location inside a track starts an entry; its text may arrive in several
            // pieces.
            if (!tag.closing && !tag.self_closing && tracks_open > 0) {
                in_location = true;
                location.clear();
            } else if (tag.closing && in_location) {
                entries.push_back(location);
                in_location = false;
            }
        },
        [&](QByteArrayView text, bool cdata) {
            if (in_location)
                location += cdata ? text.toByteArray() : decode_entities(text);
        });
    return entries;
}

std::vector<QByteArray> asx_entries(QByteArrayView body) {
    std::vector<QByteArray> entries;
    scan_markup(
        body,
        [&](const Tag& tag) {
            // A ref or entryref without href yields an empty text, which playlist_entries later
            // drops.
            if (!tag.closing && (tag.name == "ref" || tag.name == "entryref"))
                entries.push_back(attribute(tag.attributes, "href"));
        },
        [](QByteArrayView, bool) {});
    return entries;
}

} // namespace

bool names_playlist(const QUrl& address) {
    // The query and fragment are not in the path, so "x.pls?y=1" counts while "x?f=a.pls" does
    // not.
    const QString path = address.path(QUrl::FullyDecoded);
    for (const QStringView suffix : {u".pls", u".m3u", u".xspf", u".asx"}) {
        if (path.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool is_audio_type(QByteArrayView content_type) {
    const QByteArray type = media_type(content_type);
    static const QByteArrayView PLAYLIST_TYPES[] = {
        "audio/x-scpls", "audio/scpls", "audio/x-mpegurl", "audio/mpegurl", "audio/x-ms-asx"};
    // These types begin with "audio/", so they must be rejected before the prefix test below:
    // "audio/x-mpegurl" gives false, "audio/mpeg" true.
    if (std::find(std::begin(PLAYLIST_TYPES), std::end(PLAYLIST_TYPES), type) !=
        std::end(PLAYLIST_TYPES))
        return false;
    return type.startsWith("audio/") || type == "application/ogg" || type == "video/mp2t" ||
           type == "application/aacp";
}

bool is_bare_address_list(QByteArrayView body) {
    bool complete = true;
    body = without_bom(bounded(body, complete));
    // Whether the last line was ended; if not, it may be cut short in the middle.
    const bool ends_with_line_end = !body.isEmpty() && (body.back() == '\n' || body.back() == '\r');
    const std::vector<QByteArrayView> lines = lines_of(body, true);
    bool any = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QByteArrayView line = trimmed(lines[i]);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Only the last line can be unfinished: when the body was cut at the cap or lacks a final
        // line end.
        const bool unfinished = (!complete || !ends_with_line_end) && i + 1 == lines.size();
        if (!starts_with_nocase(line, "http://") && !starts_with_nocase(line, "https://"))
            return false;
        if (!unfinished) {
            // A space or control byte inside a finished line rejects the whole body.
            if (std::any_of(line.begin(), line.end(),
                            [](char c) { return uchar(c) <= 0x20 || uchar(c) == 0x7F; }))
                return false;
            const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
            if (!is_stream_address(url))
                return false;
        }
        any = true;
    }
    // False for a body of only blank and comment lines.
    return any;
}

PlaylistKind playlist_kind(QByteArrayView body, QByteArrayView content_type, Reading reading) {
    bool complete = true;
    body = bounded(body, complete);
    // Leading-byte checks use the trimmed text, while the bare-address test below gets `body`,
    // whose byte order mark it strips itself.
    const QByteArrayView text = trimmed(without_bom(body));
    const auto m3u_or_hls = [&] {
        // Any "#EXT-X-" tag within the capped text marks HLS, which is never read here.
        return contains_nocase(text, "#EXT-X-") ? PlaylistKind::Hls : PlaylistKind::M3u;
    };
    if (starts_with_nocase(text, "[playlist]"))
        return PlaylistKind::Pls;
    if (starts_with_nocase(text, "#EXTM3U"))
        return m3u_or_hls();
    if (text.startsWith('<')) {
        const QByteArray root = root_element(text);
        if (root == "asx")
            return PlaylistKind::Asx;
        if (root == "playlist")
            return PlaylistKind::Xspf;
        // A body starting with '<' under an unknown root, an HTML page for instance, is None
        // whatever its type or reading.
        return PlaylistKind::None;
    }

    const QByteArray type = media_type(content_type);
    if (type == "audio/x-scpls" || type == "audio/scpls")
        return PlaylistKind::Pls;
    if (type == "audio/x-mpegurl" || type == "audio/mpegurl" || type == "application/x-mpegurl" ||
        type == "application/vnd.apple.mpegurl")
        return m3u_or_hls();
    if (type == "application/xspf+xml")
        return PlaylistKind::Xspf;
    // Untyped or plain text: a list of addresses, with or without M3U's comments.
    if (type.isEmpty() || type == "text/plain" || type == "application/octet-stream") {
        // Judged by the first non-empty line, so blank lines before it do not count.
        const QByteArrayView line = first_line(text);
        if (starts_with_nocase(line, "http://") || starts_with_nocase(line, "https://") ||
            starts_with_nocase(line, "#EXT"))
            return m3u_or_hls();
    }
    // Scripts that make a playlist on request often send it as a web page.
    if (reading == Reading::NotAudio && is_bare_address_list(body))
        return m3u_or_hls();
    return PlaylistKind::None;
}

bool is_stream_address(const QUrl& url) {
    return url.isValid() && !url.isRelative() &&
           (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

QList<QUrl> playlist_entries(QByteArrayView body, PlaylistKind kind, const QUrl& base,
                             bool complete) {
    // `complete` is a copy: a cut at the cap clears it here before the line readers see it.
    body = without_bom(bounded(body, complete));
    std::vector<QByteArray> texts;
    switch (kind) {
    case PlaylistKind::Pls:
        texts = pls_entries(body, complete);
        break;
    case PlaylistKind::M3u:
        texts = m3u_entries(body, complete);
        break;
    case PlaylistKind::Xspf:
        texts = xspf_entries(body);
        break;
    case PlaylistKind::Asx:
        texts = asx_entries(body);
        break;
    case PlaylistKind::Hls:
    // HLS and None yield no entries.
    case PlaylistKind::None:
        break;
    }

    QList<QUrl> entries;
    QSet<QString> seen;
    for (const QByteArray& text : texts) {
        // Binary noise in a list of addresses is no address, however leniently read.
        if (std::any_of(text.begin(), text.end(),
                        [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7F; }))
            continue;
        // A fresh stateless decoder per entry, so bad UTF-8 drops only its own entry through
        // hasError.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString written = QString(utf8(text)).trimmed();
        if (utf8.hasError() || written.isEmpty())
            continue;
        // Tolerant parsing accepts loose spellings, such as bare spaces, that strict parsing would
        // refuse.
        const QUrl reference(written, QUrl::TolerantMode);
        if (!reference.isValid())
            continue;
        // Parsed again strictly, so that what leaves here is exactly what a reader of the
        // address as text would get.
        const QString resolved = base.resolved(reference).toString(QUrl::FullyEncoded);
        const QUrl url(resolved, QUrl::StrictMode);
        // Duplicates are found by the fully encoded text, so two spellings that encode alike count
        // once; the first keeps its place.
        if (!is_stream_address(url) || seen.contains(resolved))
            continue;
        seen.insert(resolved);
        entries.append(url);
    }
    return entries;
}

} // namespace nuvelta
