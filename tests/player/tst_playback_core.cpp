/*
 * Checks the pure playback reducer without any player, network or page. Each row's steps are
 * turned by run into PlaybackEvents and folded through reduce, starting from a default
 * PlaybackState. transitions then compares every resulting field against the row: source, list
 * position, play state, volume, mute, elapsed ticks, stream text, title and play count.
 * source_text flattens the source into one string so that a row can name it in a single column.
 */
#include "player/playback_state.h"
#include "support/test_main.h"

using namespace nuvelta;
using EventKind = PlaybackEvent::Kind;

namespace {

const QUrl LIST_ADDRESS(QStringLiteral("http://127.0.0.1:9/liste"));
const QUrl RESULT_ADDRESS(QStringLiteral("http://127.0.0.1:9/sonuc"));

// One step as "event/argument": play_list/<index>, play_result, choose/<index>, pause, stop,
// tick/<count>, stream/<text>, give_up, title/<text>, volume/<percent>, mute.
PlaybackState run(PlaybackState state, const QString& step) {
    // The name is everything before the first slash and the argument everything after it, slashes
    // included, so titles and stream texts pass through whole.
    const QString name = step.section(u'/', 0, 0);
    const QString argument = step.section(u'/', 1);
    // Builds an event from kind, number and text alone. The three fields between them, which the
    // play steps fill with a station name, an address and an id, stay empty.
    const auto one = [&](EventKind kind, std::int64_t number = 0, const QString& text = {}) {
        // state is captured by reference and moved from, so the lambda may be called at most once
        // per run.
        return reduce(std::move(state), {kind, number, {}, {}, {}, text});
    };
    if (name == u"play_list")
        return reduce(std::move(state), {EventKind::PlayListStation,
                                         argument.toLongLong(),
                                         QStringLiteral("Liste FM"),
                                         LIST_ADDRESS,
                                         {},
                                         {}});
    // A result play always carries number 0 and the id uuid-1, matching the result string used in
    // the rows.
    if (name == u"play_result")
        return reduce(
            std::move(state),
            {EventKind::PlayResult, 0, QStringLiteral("Sonuç FM"), RESULT_ADDRESS, "uuid-1", {}});
    if (name == u"choose")
        return one(EventKind::ChooseIndex, argument.toLongLong());
    if (name == u"pause")
        return one(EventKind::Pause);
    if (name == u"stop")
        return one(EventKind::Stop);
    if (name == u"tick") {
        // Reduces one Tick per count; a count of 0, or text that is not a number, applies none.
        for (int i = argument.toInt(); i > 0; --i)
            state = reduce(std::move(state), {EventKind::Tick, 0, {}, {}, {}, {}});
        return state;
    }
    if (name == u"stream")
        return one(EventKind::StreamText, 0, argument);
    if (name == u"give_up")
        return one(EventKind::GaveUp);
    if (name == u"title")
        return one(EventKind::Title, 0, argument);
    if (name == u"volume")
        return one(EventKind::Volume, argument.toLongLong());
    if (name == u"mute")
        return one(EventKind::ToggleMute);
    // qFatal ends the test run, so a misspelt step in the table cannot pass silently.
    qFatal("unknown step %s", qPrintable(step));
}

QString source_text(const PlaybackSource& source) {
    // The strings match list and result in transitions_data: the kind word, the address, and for a
    // result its directory id after a space.
    switch (source.kind) {
    case PlaybackSource::Kind::ListStation:
        return QStringLiteral("list ") + source.address.toString();
    case PlaybackSource::Kind::DirectoryResult:
        return QStringLiteral("result ") + source.address.toString() + u' ' +
               QString::fromStdString(source.directory_id);
    case PlaybackSource::Kind::None:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

class PlaybackCoreTest : public QObject {
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
};

void PlaybackCoreTest::transitions_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("index");
    QTest::addColumn<QString>("play");
    QTest::addColumn<qint64>("volume");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("plays");

    const QString list = QStringLiteral("list http://127.0.0.1:9/liste");
    const QString result = QStringLiteral("result http://127.0.0.1:9/sonuc uuid-1");
    // The start state: no source, list_index -1, stopped, volume 75, unmuted, nothing elapsed and
    // no plays.
    QTest::newRow("at start") << QStringList{} << "none" << qint64(-1) << "stopped" << qint64(75)
                              << false << qint64(0) << ""
                              << "" << 0;
    // Each tick adds one to elapsed, so three ticks give 3; the stream text is kept as given.
    QTest::newRow("play a list station")
        << QStringList{"play_list/2", "stream/Bağlanıyor…", "tick/3"} << list << qint64(2)
        << "playing" << qint64(75) << false << qint64(3) << "Bağlanıyor…"
        << "" << 1;
    // A result play leaves list_index at 2 while the source becomes the result, and plays counts
    // both plays.
    QTest::newRow("play a result keeps the list's position")
        << QStringList{"play_list/2", "play_result"} << result << qint64(2) << "playing"
        << qint64(75) << false << qint64(0) << ""
        << "" << 2;
    // Pause keeps elapsed at 7 but clears the title that was on the air.
    QTest::newRow("pause keeps the source and the clock")
        << QStringList{"play_result", "tick/7", "title/Şarkı", "pause"} << result << qint64(-1)
        << "paused" << qint64(75) << false << qint64(7) << ""
        << "" << 1;
    QTest::newRow("play after pause starts the clock anew")
        << QStringList{"play_result", "tick/7", "pause", "play_result"} << result << qint64(-1)
        << "playing" << qint64(75) << false << qint64(0) << ""
        << "" << 2;
    QTest::newRow("next after a result is a list station")
        << QStringList{"play_result", "play_list/1"} << list << qint64(1) << "playing" << qint64(75)
        << false << qint64(0) << ""
        << "" << 2;
    // Stop resets elapsed to 0 and clears both stream text and title, yet keeps the source and
    // index 4.
    QTest::newRow("stop keeps the source for the next play")
        << QStringList{"play_list/4", "tick/9", "stream/Bağlı", "title/Haber", "stop"} << list
        << qint64(4) << "stopped" << qint64(75) << false << qint64(0) << ""
        << "" << 1;
    // A new stream text replaces the old one without stopping, and elapsed keeps counting across
    // it: 2 + 2 = 4.
    QTest::newRow("a drop keeps the play on")
        << QStringList{"play_list/0", "stream/Bağlı", "tick/2",
                       "stream/Yeniden bağlanıyor (deneme 1)…", "tick/2"}
        << list << qint64(0) << "playing" << qint64(75) << false << qint64(4)
        << "Yeniden bağlanıyor (deneme 1)…"
        << "" << 1;
    // Giving up sets unreachable while the last stream text stays as the reason.
    QTest::newRow("give up")
        << QStringList{"play_list/0", "stream/İstasyona ulaşılamıyor: sunucu bağlantıyı reddetti",
                       "give_up"}
        << list << qint64(0) << "unreachable" << qint64(75) << false << qint64(0)
        << "İstasyona ulaşılamıyor: sunucu bağlantıyı reddetti"
        << "" << 1;
    // A give-up arriving after a pause is ignored, so the state stays paused.
    QTest::newRow("a late give-up after a pause leaves the pause")
        << QStringList{"play_list/0", "pause", "give_up"} << list << qint64(0) << "paused"
        << qint64(75) << false << qint64(0) << ""
        << "" << 1;
    // Nothing was heard, so nothing can be resumed: the halt reads as a stop, and a play tries
    // the station again.
    QTest::newRow("pause after giving up")
        << QStringList{"play_list/0", "give_up", "pause"} << list << qint64(0) << "stopped"
        << qint64(75) << false << qint64(0) << ""
        << "" << 1;
    QTest::newRow("play after a pause after giving up tries again")
        << QStringList{"play_result", "give_up", "pause", "play_result"} << result << qint64(-1)
        << "playing" << qint64(75) << false << qint64(0) << ""
        << "" << 2;
    QTest::newRow("play after giving up tries again")
        << QStringList{"play_list/0", "give_up", "play_list/0"} << list << qint64(0) << "playing"
        << qint64(75) << false << qint64(0) << ""
        << "" << 2;
    // With nothing played, pause yields stopped and plays stays 0.
    QTest::newRow("pause with nothing played")
        << QStringList{"pause"} << "none" << qint64(-1) << "stopped" << qint64(75) << false
        << qint64(0) << ""
        << "" << 0;
    QTest::newRow("pause after stop stays stopped")
        << QStringList{"play_list/0", "stop", "pause"} << list << qint64(0) << "stopped"
        << qint64(75) << false << qint64(0) << ""
        << "" << 1;
    // choose sets list_index to 9 without checking it against any list length, and neither the
    // play count nor the play state changes.
    QTest::newRow("choose a position with no station")
        << QStringList{"play_list/1", "choose/9"} << list << qint64(9) << "playing" << qint64(75)
        << false << qint64(0) << ""
        << "" << 1;
    QTest::newRow("the title on the air")
        << QStringList{"play_list/1", "title/Sanatçı - Şarkı"} << list << qint64(1) << "playing"
        << qint64(75) << false << qint64(0) << ""
        << "Sanatçı - Şarkı" << 1;
    // Playing another station clears the title and counts a second play.
    QTest::newRow("another station clears the title")
        << QStringList{"play_list/1", "title/Sanatçı - Şarkı", "play_list/2"} << list << qint64(2)
        << "playing" << qint64(75) << false << qint64(0) << ""
        << "" << 2;
    QTest::newRow("mute") << QStringList{"mute"} << "none" << qint64(-1) << "stopped" << qint64(75)
                          << true << qint64(0) << ""
                          << "" << 0;
    QTest::newRow("mute twice") << QStringList{"mute", "mute"} << "none" << qint64(-1) << "stopped"
                                << qint64(75) << false << qint64(0) << ""
                                << "" << 0;
    // A nonzero volume while muted unmutes. The next row shows that 0 keeps the mute, and the one
    // after shows that 0 alone never sets it.
    QTest::newRow("a volume while muted ends the mute")
        << QStringList{"mute", "volume/40"} << "none" << qint64(-1) << "stopped" << qint64(40)
        << false << qint64(0) << ""
        << "" << 0;
    QTest::newRow("volume zero while muted stays muted")
        << QStringList{"mute", "volume/0"} << "none" << qint64(-1) << "stopped" << qint64(0) << true
        << qint64(0) << ""
        << "" << 0;
    QTest::newRow("volume zero does not mute") << QStringList{"volume/0"} << "none" << qint64(-1)
                                               << "stopped" << qint64(0) << false << qint64(0) << ""
                                               << "" << 0;
    // Volume and mute are left unchanged by play, pause and stop.
    QTest::newRow("volume and mute outlast plays")
        << QStringList{"volume/30", "mute", "play_list/0", "pause", "stop"} << list << qint64(0)
        << "stopped" << qint64(30) << true << qint64(0) << ""
        << "" << 1;
}

void PlaybackCoreTest::transitions() {
    QFETCH(QStringList, steps);
    QFETCH(QString, source);
    QFETCH(qint64, index);
    QFETCH(QString, play);
    QFETCH(qint64, volume);
    QFETCH(bool, muted);
    QFETCH(qint64, elapsed);
    QFETCH(QString, stream);
    QFETCH(QString, title);
    QFETCH(int, plays);

    PlaybackState state;
    // Each step reduces from the previous step's result, so rows test sequences rather than single
    // events.
    for (const QString& step : steps)
        state = run(std::move(state), step);
    QCOMPARE(source_text(state.source), source);
    QCOMPARE(state.list_index, index);
    QCOMPARE(nuvelta::play_state_name(state.play), play);
    QCOMPARE(state.volume, volume);
    QCOMPARE(state.muted, muted);
    QCOMPARE(state.elapsed, elapsed);
    QCOMPARE(state.stream_text, stream);
    QCOMPARE(state.title, title);
    // plays is an unsigned 64-bit count, so the int column is widened before comparing.
    QCOMPARE(state.plays, std::uint64_t(plays));
}

NUVELTA_TEST_MAIN(PlaybackCoreTest)
#include "tst_playback_core.moc"
