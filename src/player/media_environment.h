#pragma once

namespace nuvelta {

// What the media back end reads from the environment once, when it starts: call it first in
// main, before anything touches Qt Multimedia or GStreamer. Titles that stations send in an
// 8-bit code page are taken as Windows-1254, the Turkish one, unless the user chose another;
// valid UTF-8 titles are kept as they are whatever this says.
void prepare_media_environment();

inline constexpr const char* ICY_TAG_ENCODING_VARIABLE = "GST_ICY_TAG_ENCODING";
inline constexpr const char* TURKISH_TAG_ENCODING = "WINDOWS-1254";

} // namespace nuvelta
