#pragma once

#include <QStringList>

namespace nuvelta {

// Whether a source element that reads these URI schemes reads only from the network, as the
// player's streams do: http and https, and icy and icyx, GStreamer's names for a Shoutcast
// server's answer.
[[nodiscard]] bool reads_only_network(const QStringList& schemes);

// Takes every source element that reads another scheme out of this process's GStreamer
// registry, before the first media player is made. What the player opens is not only what the
// program hands it: an HLS list names its own segments, keys and variant lists, and the
// back end opens each with whatever element reads its scheme, a local file among them. Every
// address a station publishes is http or https. The one other source kept is `appsrc`, through
// which the back end reads a device of the program's own: it stays to be built by its factory
// name, but no address names it any more. Once per process; true when GStreamer started.
bool admit_only_network_sources();

// Whether a device provider of this class lists video devices (cameras, video outputs and
// capture cards), which a radio player never uses.
[[nodiscard]] bool lists_video_devices(const QString& device_class);

// Takes the providers of video devices out of this process's GStreamer registry, before the
// media back end lists its devices: it would load and probe each of them (a Vulkan instance, the
// camera nodes, capture cards) only to list what the player never uses. Once per process; true
// when GStreamer started.
bool list_only_audio_devices();

} // namespace nuvelta
