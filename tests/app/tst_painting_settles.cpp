/*
 * Drives PaintingSettles, built with a quiet time and a limit in milliseconds. It sends paint
 * events straight to a plain widget and counts settled signals. Each watch call starts a watch.
 * Each paint restarts the quiet time, and the limit ends a watch even under constant painting.
 */
#include "app/painting_settles.h"
#include "support/test_main.h"
#include "support/wait.h"

#include <QPaintEvent>
#include <QSignalSpy>
#include <QWidget>

using namespace nuvelta::test;

namespace {

void paint(QWidget& widget) {
    // sendEvent delivers the paint synchronously, even though the widget is never shown.
    QPaintEvent event(widget.rect());
    QCoreApplication::sendEvent(&widget, &event);
}

} // namespace

class PaintingSettlesTest : public QObject {
    Q_OBJECT

private slots:
    void a_paint_puts_it_off();
    void the_limit_ends_endless_painting();
    void nothing_to_watch_data();
    void nothing_to_watch();
};

// Each paint starts the quiet time again; the watch settles once, after the last paint.
void PaintingSettlesTest::a_paint_puts_it_off() {
    QWidget widget;
    PaintingSettles settles(2000, 60000);
    QSignalSpy settled(&settles, &PaintingSettles::settled);
    settles.watch(&widget);

    // 2400 ms pass in total, but only 1200 ms after the paint, so the 2000 ms quiet time has not
    // run out.
    QTest::qWait(1200);
    paint(widget);
    QTest::qWait(1200);
    QCOMPARE(settled.size(), 0);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 10000);

    // A paint after settling starts nothing new. Only another watch call brings a second signal.
    paint(widget);
    QTest::qWait(2500);
    QCOMPARE(settled.size(), 1);
    settles.watch(&widget);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(settled.size(), 2, 10000);
}

void PaintingSettlesTest::the_limit_ends_endless_painting() {
    QWidget widget;
    // A paint every 20 ms never allows 1000 ms of quiet, so only the 2000 ms limit can end the
    // watch.
    PaintingSettles settles(1000, 2000);
    QSignalSpy settled(&settles, &PaintingSettles::settled);
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&widget] { paint(widget); });
    painter.start(20);
    settles.watch(&widget);
    NUVELTA_TRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 20000);
    QTest::qWait(1500);
    // Painting goes on, but the watch that ended stays ended.
    QCOMPARE(settled.size(), 1);
}

void PaintingSettlesTest::nothing_to_watch_data() {
    QTest::addColumn<bool>("widget");
    QTest::newRow("no widget") << false;
    QTest::newRow("a widget that is never shown") << true;
}

void PaintingSettlesTest::nothing_to_watch() {
    QFETCH(bool, widget);
    QWidget hidden;
    PaintingSettles settles(50, 60000);
    QSignalSpy settled(&settles, &PaintingSettles::settled);
    // A null widget, or one that will never paint, still settles once.
    settles.watch(widget ? &hidden : nullptr);
    NUVELTA_TRY_COMPARE(settled.size(), 1);
}

NUVELTA_TEST_MAIN(PaintingSettlesTest)

#include "tst_painting_settles.moc"
