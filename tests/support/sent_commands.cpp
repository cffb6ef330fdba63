/*
 * Records, in order, the URL of each load start the page reports for the py scheme.
 */
#include "sent_commands.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

namespace nuvelta::test {

SentCommands::SentCommands(QWebEnginePage& page) {
    connect(&page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus &&
                    info.url().scheme() == u"py")
                    urls << info.url().toString();
            });
}

} // namespace nuvelta::test
