#include "bridge/page_view.h"

#include "app/radio_player.h"
#include "bridge/custom_web_page.h"

#include <QLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace nuvelta {

PageViewParts open_page_view(RadioPlayer& window, const QUrl& page_url) {
    auto* view = new QWebEngineView(&window);
    auto* page = new CustomWebPage(&window);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // The page needs none of these; switched off, markup that slipped through escaping could
    // not use them either. Commands keep needing a user action in the page; local files stay
    // reachable, since a frame beside the page may send commands too.
    QWebEngineSettings* settings = page->settings();
    for (const auto attribute :
         {QWebEngineSettings::JavascriptCanOpenWindows, QWebEngineSettings::JavascriptCanPaste,
          QWebEngineSettings::JavascriptCanAccessClipboard,
          QWebEngineSettings::AllowWindowActivationFromJavaScript,
          QWebEngineSettings::LocalContentCanAccessRemoteUrls,
          QWebEngineSettings::LocalStorageEnabled, QWebEngineSettings::PluginsEnabled,
          QWebEngineSettings::PdfViewerEnabled, QWebEngineSettings::WebGLEnabled,
          QWebEngineSettings::ScreenCaptureEnabled, QWebEngineSettings::NavigateOnDropEnabled,
          QWebEngineSettings::AutoLoadIconsForPage, QWebEngineSettings::DnsPrefetchEnabled})
        settings->setAttribute(attribute, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setUnknownUrlSchemePolicy(
        QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);

    window.centralWidget()->layout()->addWidget(view);
    // Made again for a window that is showing: children made after the show wait for one.
    if (window.isVisible())
        view->show();

    page->set_home_url(page_url);
    view->setUrl(page_url);
    view->setFocus();
    return {view, page};
}

void close_page_view(PageViewParts parts, const QObject* receiver) {
    // A load still under way in it concerns the receiver no more.
    QObject::disconnect(parts.view, nullptr, receiver, nullptr);
    QObject::disconnect(parts.page, nullptr, receiver, nullptr);
    // The page goes with the view, once the current event is over. The view keeps it until
    // then: a view without a page would make a default one at the next look.
    parts.page->setParent(parts.view);
    parts.view->deleteLater();
}

} // namespace nuvelta
