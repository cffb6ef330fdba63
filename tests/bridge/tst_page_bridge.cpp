/*
 * Loads the real page, waits until its script has drawn eleven station rows, clicks the stop
 * button, and expects the program to answer with exactly three page calls, in order.
 */
#include "support/harness.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QWebEngineView>

using namespace nuvelta::test;

class PageBridgeTest : public QObject {
    Q_OBJECT

private slots:
    void button_click_reaches_program();
};

void PageBridgeTest::button_click_reaches_program() {
    WorkDir dir;
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY(fixture.wait_for("document.querySelectorAll('.row').length === 11"));
    fixture.calls().clear();
    QVERIFY(fixture.click("#stop"));
    NUVELTA_TRY_COMPARE(fixture.calls().names(),
                        QStringList({"setPlayState", "setTimeInfo", "setStationInfo"}));
}

NUVELTA_TEST_MAIN(PageBridgeTest)
#include "tst_page_bridge.moc"
