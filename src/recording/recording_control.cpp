/*
 * Connects the playback core's stream signals to a recorder it owns and turns the recorder's state
 * into a compact JSON view, sent through view_changed. Each recorder change is compared with the
 * last view told. A change in anything but "seconds" is told at once. A change in "seconds" alone
 * waits for the core's next change or for the one-shot timer, whichever comes first. tell() stops
 * the timer, clears the waiting flag and records the view, and a JSON string equal to the last one
 * sent is not emitted again.
 */
#include "recording/recording_control.h"

#include "player/playback_core.h"
#include "recording/recorder.h"

#include <QJsonDocument>
#include <QJsonObject>

RecordingControl::RecordingControl(const PlaybackCore& core, const QString& root)
    : core(core)
    , rec(std::make_unique<nuvelta::Recorder>(root)) {
    // The recorder is fed the stream as the core's own reader gets it.
    connect(&core, &PlaybackCore::stream_began, rec.get(), &nuvelta::Recorder::stream_began);
    connect(&core, &PlaybackCore::stream_bytes, rec.get(), &nuvelta::Recorder::stream_bytes);
    connect(&core, &PlaybackCore::stream_title, rec.get(), &nuvelta::Recorder::stream_title);
    connect(&core, &PlaybackCore::stream_ended, rec.get(), &nuvelta::Recorder::stream_ended);
    connect(rec.get(), &nuvelta::Recorder::changed, this, [this] {
        // Told only when it differs from the last: a chunk of the stream changes nothing shown.
        QJsonObject now = view();
        if (now == told_view)
            return;
        QJsonObject without_seconds = now;
        without_seconds.remove(QStringLiteral("seconds"));
        QJsonObject told_without_seconds = told_view;
        told_without_seconds.remove(QStringLiteral("seconds"));
        // An empty told_view means nothing has been told yet, so the first change goes out at once
        // even if only seconds differ. Example: {"on":true,"seconds":4} after
        // {"on":true,"seconds":3} waits, while a change of "on" is told now.
        if (without_seconds != told_without_seconds || told_view.isEmpty()) {
            tell();
            return;
        }
        second_waiting = true;
        // A running timer is not restarted, so a waiting second is told at most one interval after
        // it began to wait, however many more seconds arrive meanwhile.
        if (!late.isActive())
            late.start();
    });
    connect(&core, &PlaybackCore::changed, this, [this] {
        if (second_waiting)
            tell();
    });
    late.setSingleShot(true);
    late.setInterval(1100);
    connect(&late, &QTimer::timeout, this, [this] {
        if (second_waiting)
            tell();
    });
}

QJsonObject RecordingControl::view() const {
    return {{QStringLiteral("available"), rec->available()},
            {QStringLiteral("on"), rec->on()},
            {QStringLiteral("seconds"), rec->seconds()},
            {QStringLiteral("file"), rec->file_name()},
            {QStringLiteral("stopped"), rec->stopped_reason()}};
}

void RecordingControl::tell() {
    late.stop();
    second_waiting = false;
    // told_view is refreshed even when the JSON below turns out equal, so the next comparison in
    // the change handler is against the current view.
    told_view = view();
    const QString json = QString::fromUtf8(QJsonDocument(told_view).toJson(QJsonDocument::Compact));
    if (json == told)
        return;
    told = json;
    emit view_changed(json);
}

RecordingControl::~RecordingControl() {
    // The file being written is closed and tagged before the recorder goes.
    disconnect(rec.get(), nullptr, this, nullptr);
    rec->stop();
}

void RecordingControl::command(const QString& argument) {
    // "start" names the recording by the core's current source name; any other argument, the empty
    // one included, does nothing.
    if (argument == u"start")
        rec->start(core.state().source.name);
    else if (argument == u"stop")
        rec->stop();
}

QString RecordingControl::view_json() const {
    // Built fresh from the recorder rather than returned from `told`, so it can show a seconds
    // count not yet emitted.
    return QString::fromUtf8(QJsonDocument(view()).toJson(QJsonDocument::Compact));
}
