#include "recording/icy_title.h"

#include "player/media_environment.h"

#include <QByteArray>
#include <QList>
#include <QStringDecoder>
#include <QtGlobal>

namespace nuvelta {

namespace {

// A code page in which the converter finds the bytes invalid does not fit. (ICU's single-byte
// tables, Windows-1254 among them, take every byte: their gaps come out as C1 controls.)
[[nodiscard]] std::optional<QString> decoded(QByteArrayView bytes, const char* encoding) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A field name of the block's text: letters only, as StreamTitle and StreamUrl are.
[[nodiscard]] bool field_begins(QByteArrayView text) {
    qsizetype letters = 0;
    while (letters < text.size() && ((text[letters] >= 'A' && text[letters] <= 'Z') ||
                                     (text[letters] >= 'a' && text[letters] <= 'z')))
        ++letters;
    return letters > 0 && letters < text.size() && text[letters] == '=';
}

} // namespace

QString icy_title_text(QByteArrayView bytes) {
    if (std::optional<QString> text = decoded(bytes, "UTF-8"))
        return *std::move(text);
    const QByteArray named = qEnvironmentVariableIsSet(ICY_TAG_ENCODING_VARIABLE)
                                 ? qgetenv(ICY_TAG_ENCODING_VARIABLE)
                                 : QByteArray(TURKISH_TAG_ENCODING);
    for (const QByteArray& encoding : named.split(':')) {
        if (encoding.isEmpty())
            continue;
        if (std::optional<QString> text = decoded(bytes, encoding.constData()))
            return *std::move(text);
    }
    // GStreamer's own last resort; it takes every byte.
    QStringDecoder fallback("WINDOWS-1252", QStringDecoder::Flag::Stateless);
    return fallback(bytes);
}

std::optional<QString> icy_stream_title(QByteArrayView block) {
    static constexpr QByteArrayView KEY("StreamTitle='");
    const qsizetype end_of_text = block.indexOf('\0');
    const QByteArrayView text = end_of_text < 0 ? block : block.first(end_of_text);
    qsizetype start = -1;
    for (qsizetype at = text.indexOf(KEY); at >= 0; at = text.indexOf(KEY, at + 1)) {
        if (at == 0 || text[at - 1] == ';') {
            start = at + KEY.size();
            break;
        }
    }
    if (start < 0)
        return std::nullopt;
    qsizetype end = -1;
    for (qsizetype at = text.indexOf("';", start); at >= 0; at = text.indexOf("';", at + 1)) {
        const QByteArrayView rest = text.sliced(at + 2);
        if (rest.trimmed().isEmpty() || field_begins(rest)) {
            end = at;
            break;
        }
    }
    if (end < 0) // a block cut short of its "';": up to its last quote, else all of it
        end = text.endsWith('\'') && text.size() > start ? text.size() - 1 : text.size();
    return icy_title_text(text.sliced(start, end - start));
}

} // namespace nuvelta
