/*
 * Exposes the MPRIS Player interface on the service's object. Each property is read from
 * MprisService's current state, and the slots pass commands on to the RadioPlayer the service
 * holds. Rate, position and seeking are fixed values or do nothing, since a live stream has
 * neither.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

class MprisService;

// org.mpris.MediaPlayer2.Player: the page's play commands and volume, for the desktop. Live
// radio has no position to seek to and plays at one rate.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ rate WRITE set_rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ has_stations)
    Q_PROPERTY(bool CanGoPrevious READ has_stations)
    Q_PROPERTY(bool CanPlay READ has_stations)
    Q_PROPERTY(bool CanPause READ always)
    Q_PROPERTY(bool CanSeek READ never)
    Q_PROPERTY(bool CanControl READ always)

public:
    explicit MprisPlayerAdaptor(MprisService* service);

    [[nodiscard]] QString playback_status() const;
    // Rate, MinimumRate and MaximumRate all read this, so all three are 1.0. set_rate below drops
    // any write.
    [[nodiscard]] double rate() const { return 1.0; }
    void set_rate(double) {}
    [[nodiscard]] QVariantMap metadata() const;
    [[nodiscard]] double volume() const;
    // A value from outside: NaN is ignored, anything else clamped to 0..1.
    void set_volume(double value);
    // A live stream has no position, so Position is always 0.
    [[nodiscard]] qlonglong position() const { return 0; }
    // Backs CanGoNext, CanGoPrevious and CanPlay alike, so all three are false while the list of
    // stations is empty.
    [[nodiscard]] bool has_stations() const;
    // always backs CanPause and CanControl; never backs CanSeek.
    [[nodiscard]] bool always() const { return true; }
    [[nodiscard]] bool never() const { return false; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // CanSeek is false, so Seek and SetPosition accept their arguments and do nothing.
    void Seek(qlonglong Offset) { (void)Offset; }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        (void)TrackId;
        (void)Position;
    }

signals:
    void Seeked(qlonglong Position);

private:
    MprisService& service;
};
