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
        QString json = view_json();
        if (json == told)
            return;
        told = json;
        emit view_changed(json);
    });
}

RecordingControl::~RecordingControl() {
    // The file being written is closed and tagged before the recorder goes.
    disconnect(rec.get(), nullptr, this, nullptr);
    rec->stop();
}

void RecordingControl::command(const QString& argument) {
    if (argument == u"start")
        rec->start(core.state().source.name);
    else if (argument == u"stop")
        rec->stop();
}

QString RecordingControl::view_json() const {
    const QJsonObject view{{QStringLiteral("available"), rec->available()},
                           {QStringLiteral("on"), rec->on()},
                           {QStringLiteral("seconds"), rec->seconds()},
                           {QStringLiteral("file"), rec->file_name()},
                           {QStringLiteral("stopped"), rec->stopped_reason()}};
    return QString::fromUtf8(QJsonDocument(view).toJson(QJsonDocument::Compact));
}
