/*
 * Declares the root MPRIS interface. Identity, desktop entry and the capability flags are fixed
 * values, and the MIME types come from the mpris helpers. Raise and Quit act through the service's
 * RadioPlayer.
 */
#pragma once

#include "desktop/app_id.h"

#include <QDBusAbstractAdaptor>
#include <QStringList>

class MprisService;

// org.mpris.MediaPlayer2: who the player is, and its window.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supported_uri_schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supported_mime_types)

public:
    explicit MprisRootAdaptor(MprisService* service);

    // True because Quit queues BackgroundPlay's quit, which ends the program even while it plays
    // in the background.
    [[nodiscard]] bool can_quit() const { return true; }
    [[nodiscard]] bool can_raise() const { return true; }
    [[nodiscard]] bool has_track_list() const { return false; }
    [[nodiscard]] QString identity() const { return QStringLiteral("Nuvelta"); }
    [[nodiscard]] QString desktop_entry() const { return nuvelta::app_id(); }
    // Only http and https, the schemes of stream addresses.
    [[nodiscard]] QStringList supported_uri_schemes() const {
        return {QStringLiteral("http"), QStringLiteral("https")};
    }
    [[nodiscard]] QStringList supported_mime_types() const;

public slots:
    void Raise();
    void Quit();

private:
    MprisService& service;
};
