#include "support/command_model.h"
#include "support/harness.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QRandomGenerator>

using namespace nuvelta::test;

namespace {

// An argument of the kind the command takes, or not: numbers in and far out of range, and
// texts that are no whole number.
QString random_argument(QRandomGenerator& random, const QString& command) {
    static const QStringList JUNK = {"",
                                     "abc",
                                     "40.5",
                                     " +7 ",
                                     "-0",
                                     "0x10",
                                     "1e3",
                                     "٣",
                                     "9223372036854775808",
                                     "-9223372036854775808",
                                     "%",
                                     "/5",
                                     "5/"};
    if (random.bounded(4) == 0)
        return JUNK[random.bounded(JUNK.size())];
    if (command == u"volume")
        return QString::number(random.bounded(-200, 301));
    return QString::number(random.bounded(-3, 9));
}

} // namespace

class CommandBurstTest : public QObject {
    Q_OBJECT

private slots:
    void burst_keeps_state_consistent();
};

void CommandBurstTest::burst_keeps_state_consistent() {
    WorkDir dir;
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    RadioPlayer& player = fixture.player();
    // Five stations on a local file: every play hands the media player a source, which it
    // refuses at once (it reads only the network), so the burst is about the program's state.
    const std::string tone =
        QUrl::fromLocalFile(nuvelta::test::fixture("tone.mp3")).toString().toStdString();
    player.stations = nuvelta::StationList::array();
    for (const char* name : {"Kral FM", "süper fm", "Straße", "ıiİ", "a\"b\\c"})
        player.stations.push_back(
            {{"name", name}, {"url", tone}, {"genre", "Pop"}, {"favorite", false}});

    // Hidden, the page runs every call without drawing it; a burst is about the program's state.
    player.hide();

    static const QStringList COMMANDS = {"volume", "mute", "next", "prev", "play_station"};
    QRandomGenerator random(10000);
    CommandModel model;
    for (int i = 0; i < 10000; ++i) {
        const QString command = COMMANDS[random.bounded(COMMANDS.size())];
        const QString argument = random_argument(random, command);
        const QUrl url(QStringLiteral("py://%1/%2")
                           .arg(command, QString::fromLatin1(QUrl::toPercentEncoding(argument))));
        QString decoded = url.path(QUrl::FullyDecoded);
        while (decoded.startsWith(u'/'))
            decoded.remove(0, 1);

        fixture.calls().clear();
        model.apply(command, decoded, player.stations);
        QVERIFY(!NavigationProbe::navigate(*player.web_page, url));
        const QString mismatch = model.mismatch(player, fixture.calls().all);
        QVERIFY2(
            mismatch.isEmpty(),
            qPrintable(QStringLiteral("command %1, %2: %3").arg(i).arg(url.toString(), mismatch)));

        // Now and then the page catches up with what it was sent (it answers a script), and
        // meanwhile the clock may tick.
        if (i % 500 == 499) {
            QVERIFY(fixture.eval(QStringLiteral("true"), 60000).toBool());
            QVERIFY(player.play_time >= model.play_time);
            QVERIFY(model.clock_running || player.play_time == model.play_time);
            model.play_time = player.play_time;
        }
    }

    // The page works through everything it was sent, and still answers a real click. The
    // clock is stopped first, so that no tick comes between.
    player.stop_radio();
    QVERIFY(fixture.eval(QStringLiteral("true"), 120000).toBool());
    player.show();
    QVERIFY(QTest::qWaitForWindowExposed(&player));
    fixture.calls().clear();
    QVERIFY(fixture.click("#stop"));
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(fixture.calls().names(),
                                     QStringList({"setPlayState", "setTimeInfo", "setStationInfo"}),
                                     30000);
}

NUVELTA_TEST_MAIN(CommandBurstTest)
#include "tst_command_burst.moc"
