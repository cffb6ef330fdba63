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
// address a station publishes is http or https. Once per process; true when GStreamer started.
bool admit_only_network_sources();

} // namespace nuvelta
