#pragma once

#include <QUrl>
#include <QWebEnginePage>

class RadioPlayer;

// Refuses every command navigation and hands its command to the main window.
class CustomWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit CustomWebPage(RadioPlayer* parent);

    // The program's own page. Commands count only while the main frame shows it, so a remote
    // document that the view has moved on to cannot command the player.
    void set_home_url(const QUrl& url) { home_url = url; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType _type, bool isMainFrame) override;

private:
    [[nodiscard]] bool shows_home() const;

    RadioPlayer* app_window;
    QUrl home_url;
};
