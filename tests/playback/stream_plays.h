#pragma once

#include "player/stream_failure.h"
#include "support/harness.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// What the stream plays of tests/playback share: the state line's calls a play goes through,
// a one-station file, and the whole check of a station that cannot be reached.
namespace nuvelta::test {

inline const QString CONNECTING = QStringLiteral("setStreamState(\"Bağlanıyor…\");");
inline const QString PLAYING = QStringLiteral("setStreamState(\"Bağlı\");");
inline const QString STATE_CLEARED = QStringLiteral("setStreamState(\"\");");

[[nodiscard]] QString reconnecting(int attempt);

void write_station(const WorkDir& dir, const QString& name, const QUrl& url);

// The calls of the page's six core functions other than the clock's, in order.
[[nodiscard]] QStringList core_calls_without_ticks(const PageCalls& calls);

[[nodiscard]] QString shown_state(PlayerFixture& fixture);

// The one station of the list played by a real click on its row, once the page has drawn it;
// true once the page is told the stream plays.
[[nodiscard]] bool play_the_station(PlayerFixture& fixture);

// A station of `kind` (a path of the stream server such as "404" or "hang", or "refused",
// "host", "html", "tls") played through the page: its tries end in the page being told it
// cannot be reached because of `reason`, and nothing more is tried. Records a failure in the
// running test function, which ends with it.
void expect_unreachable(const QString& kind, nuvelta::StreamFailure reason);

} // namespace nuvelta::test
