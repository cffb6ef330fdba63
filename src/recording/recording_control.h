#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class PlaybackCore;

namespace nuvelta {
class Recorder;
}

// The "Kaydet" button's owner: the recorder of what plays, started and stopped by the page's
// commands, its state told to the page as JSON. The stream reaches the recorder from the
// playback core's stream signals.
class RecordingControl : public QObject {
    Q_OBJECT

public:
    // Records into `root` (Recorder::default_root() unless told otherwise).
    explicit RecordingControl(const PlaybackCore& core, const QString& root);
    ~RecordingControl() override;

    [[nodiscard]] nuvelta::Recorder& recorder() { return *rec; }

    // The commands record/start and record/stop; another argument is ignored.
    void command(const QString& argument);

    // {"available", "on", "seconds", "file", "stopped"}, see the README.
    [[nodiscard]] QString view_json() const;

signals:
    // The state changed: start, stop, a cut, a second more, a reason.
    void view_changed(const QString& json);

private:
    [[nodiscard]] QJsonObject view() const;
    void tell();

    const PlaybackCore& core;
    std::unique_ptr<nuvelta::Recorder> rec;
    QString told;
    QJsonObject told_view;
    // A second more of the file is told with the play's clock, in the page's frame for it, not
    // in one of its own; `late` tells it when no tick comes (paused).
    bool second_waiting = false;
    QTimer late;
};
