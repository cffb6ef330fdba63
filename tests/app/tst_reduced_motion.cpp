// The page for a user who asked the desktop for less motion. Chromium reads that wish once,
// when it starts, so this runs in a process of its own with the engine told so.
#include "support/harness.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QWebEngineView>

using namespace nuvelta::test;

class ReducedMotionTest : public QObject {
    Q_OBJECT

private slots:
    void playing_keeps_the_bars_still();
};

void ReducedMotionTest::playing_keeps_the_bars_still() {
    WorkDir dir;
    PlayerFixture fixture;
    QVERIFY(fixture.wait_loaded());
    QVERIFY2(fixture.eval("matchMedia('(prefers-reduced-motion: reduce)').matches").toBool(),
             "the engine did not take the reduced-motion preference");
    QVERIFY(fixture.wait_for("document.querySelector('#list .row') !== null"));

    QVERIFY(fixture.click("#play"));
    QVERIFY(fixture.wait_for("document.body.classList.contains('playing')"));
    // Three ticks would have moved the bars through every beat.
    const auto ticks = fixture.calls().of(u"setTimeInfo").size();
    NUVELTA_TRY_VERIFY_WITH_TIMEOUT(fixture.calls().of(u"setTimeInfo").size() >= ticks + 3, 6000);
    QVERIFY(fixture.wait_for("document.getElementById('time').textContent !== '00:00:00'"));
    QCOMPARE(fixture.eval("document.querySelector('.eq').dataset.beat || 'still'").toString(),
             QStringLiteral("still"));
    QCOMPARE(fixture.eval("document.getAnimations().length").toInt(), 0);
}

NUVELTA_TEST_MAIN_WITH_SETUP(ReducedMotionTest, [] {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --force-prefers-reduced-motion");
})

#include "tst_reduced_motion.moc"
