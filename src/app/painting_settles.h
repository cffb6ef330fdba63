#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// Tells, once per watch, that a widget has stopped painting: no paint for `quiet_ms` since the
// watch began or since its last paint, or `limit_ms` after the watch began at the latest. A
// null widget, or one that never paints (hidden), settles after the quiet time.
class PaintingSettles : public QObject {
    Q_OBJECT

public:
    PaintingSettles(int quiet_ms, int limit_ms, QObject* parent = nullptr);

    void watch(QWidget* surface);

signals:
    void settled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish();

    QPointer<QWidget> surface;
    QTimer quiet;
    QTimer limit;
};
