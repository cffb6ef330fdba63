#pragma once

#include <QObject>
#include <QString>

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
    const PlaybackCore& core;
    std::unique_ptr<nuvelta::Recorder> rec;
    QString told;
};
