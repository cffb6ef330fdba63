#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace nuvelta {

// Text of a title as a station sent it, read by the same rule the media back end applies to the
// titles it reads itself (see media_environment.h): valid UTF-8 stays as it is; other bytes are
// decoded with the code pages named in GST_ICY_TAG_ENCODING (a colon-separated list; Windows-1254
// when it is not set, as main sets it), and with Windows-1252 when none of them fits.
[[nodiscard]] QString icy_title_text(QByteArrayView bytes);

// The StreamTitle of one ICY metadata block (its NUL padding included): nullopt when the block
// names none, the empty text for StreamTitle=''. A quote inside the title is part of it; the
// title ends at the "';" that ends the block's text or is followed by the block's next field.
[[nodiscard]] std::optional<QString> icy_stream_title(QByteArrayView block);

} // namespace nuvelta
