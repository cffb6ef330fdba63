/*
 * Builds one table row for every shared command case. For each row it resets the player to its
 * baseline, clears the recorded page calls, and passes the URL's host and decoded argument to
 * handle_web_command. It then compares what it observes (player state, page calls, popups and
 * opened URLs) against the case's expected effect. One player reading a three-station
 * stations.json serves all rows; it is created once and released in reverse order of creation.
 */
#include "bridge/command_url.h"
#include "support/command_cases.h"
#include "support/harness.h"
#include "support/probes.h"
#include "support/test_main.h"

#include <memory>

using namespace nuvelta::test;

// Each command URL as the page bridge splits it, straight into handle_web_command. The page is
// never loaded here (no ui.html in the working directory), so every page call is the command's.
class DispatchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void command_data();
    void command();

private:
    std::unique_ptr<WorkDir> dir;
    std::unique_ptr<RadioPlayer> player;
    std::unique_ptr<PageCalls> calls;
};

void DispatchTest::initTestCase() {
    dir = std::make_unique<WorkDir>();
    dir->write("stations.json", three_stations());
    player = std::make_unique<RadioPlayer>(PlayerFixture::unreachable_banner());
    calls = std::make_unique<PageCalls>(*player);
    // Guards that the player really read the three stations written above, which the cases rely
    // on.
    QCOMPARE(player->stations.size(), std::size_t(3));
}

void DispatchTest::cleanupTestCase() {
    // The page-call recorder was built on the player, so it goes first, then the player, then the
    // working directory it read from.
    calls.reset();
    player.reset();
    dir.reset();
}

void DispatchTest::command_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<CommandEffect>("effect");
    for (const CommandCase& c : command_cases())
        QTest::newRow(c.name) << c.url << c.effect;
}

void DispatchTest::command() {
    QFETCH(QString, url);
    QFETCH(CommandEffect, effect);
    // Each row starts from the same player state, so rows do not depend on the order they run in.
    set_baseline(*player);
    calls->clear();

    OpenedUrls opened;
    const QUrl command_url(url);
    {
        // Scoped so popup watching covers only this command and its observation.
        PopupWatcher popups;
        player->handle_web_command(command_url.host(), nuvelta::command_argument(command_url));
        compare(observe(*player, *calls, popups, opened), effect);
    }
}

NUVELTA_TEST_MAIN(DispatchTest)
#include "tst_dispatch.moc"
