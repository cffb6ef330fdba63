#pragma once

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>

#include <optional>

// The media player and its audio output. Setting up the media back end (GStreamer's registry
// and plugins, the sound server's devices) blocks this thread for tens of milliseconds, so the
// window has them made once its page has been drawn; whatever needs them first, a command from
// the page or from the desktop, has them made then. Either way they exist from then on.
class MediaStack : public QObject {
    Q_OBJECT

public:
    static constexpr float INITIAL_VOLUME = 0.75f;

    [[nodiscard]] bool exists() const { return player_.has_value(); }
    // Makes them on the first call.
    QMediaPlayer& player();
    QAudioOutput& output();
    void make();
    // The output's volume, or the one it will be given, without making anything.
    [[nodiscard]] float volume() const;
    // The player's source, empty before it exists, without making anything.
    [[nodiscard]] QUrl source() const { return player_ ? player_->source() : QUrl(); }

signals:
    // Once, as soon as both exist and the output is attached, before anything is asked of them.
    void made(QMediaPlayer& player);

private:
    // Output first, so that the player, which refers to it, is destroyed first.
    std::optional<QAudioOutput> output_;
    std::optional<QMediaPlayer> player_;
};
