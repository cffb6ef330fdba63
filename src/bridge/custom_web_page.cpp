/*
 * A web page that lets no py: navigation load. It forwards the navigation's host and argument to
 * the main window only while the main frame shows the home page.
 */
#include "custom_web_page.h"

#include "app/radio_player.h"
#include "bridge/command_url.h"

CustomWebPage::CustomWebPage(RadioPlayer* parent)
    : QWebEnginePage(parent)
    , app_window(parent) {}

bool CustomWebPage::acceptNavigationRequest(const QUrl& url, NavigationType _type,
                                            bool isMainFrame) {
    if (!nuvelta::is_command_url(url))
        return QWebEnginePage::acceptNavigationRequest(url, _type, isMainFrame);

    if (shows_home())
        app_window->handle_web_command(url.host(), nuvelta::command_argument(url));
    return false;
}

bool CustomWebPage::shows_home() const {
    // Query and fragment are ignored, so "ui.html?x#y" counts as home. An unset home address
    // matches nothing.
    return !home_url.isEmpty() && url().matches(home_url, QUrl::RemoveQuery | QUrl::RemoveFragment);
}
