#pragma once

#include <QUrl>

class CustomWebPage;
class QObject;
class QWebEngineView;
class RadioPlayer;

namespace nuvelta {

struct PageViewParts {
    QWebEngineView* view = nullptr;
    CustomWebPage* page = nullptr;
};

// Makes the web view and its page, both children of the window, with the web features the page
// does not need switched off, puts the view below the title bar and loads page_url, which the
// page then takes as its home: commands count only from there.
[[nodiscard]] PageViewParts open_page_view(RadioPlayer& window, const QUrl& page_url);

// Lets a view made above go, and with it its page and the page's renderer: nothing of them
// reaches `receiver` any more, and both are deleted once the current event is over.
void close_page_view(PageViewParts parts, const QObject* receiver);

} // namespace nuvelta
