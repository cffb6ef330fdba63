/*
 * Two probes: a 10 ms timer inspects the active popup menu, choosing a matching entry or closing
 * it. A URL handler registered for one scheme keeps every URL instead of opening it.
 */
#include "probes.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QTest>

namespace nuvelta::test {

PopupWatcher::PopupWatcher(QString choose)
    : choose(std::move(choose)) {
    connect(&timer, &QTimer::timeout, this, &PopupWatcher::look);
    timer.start(10);
}

void PopupWatcher::look() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible())
        return;
    QStringList texts;
    QAction* wanted = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts.append(action->text());
        // The first entry whose text contains choose wins; an empty choose matches nothing, so
        // each menu is just closed.
        if (!choose.isEmpty() && !wanted && action->text().contains(choose))
            wanted = action;
    }
    menus.append(texts);
    if (wanted) {
        menu->setActiveAction(wanted);
        QTest::keyClick(menu, Qt::Key_Return);
    } else {
        menu->close();
    }
}

OpenedUrls::OpenedUrls(QString scheme)
    : scheme(std::move(scheme)) {
    QDesktopServices::setUrlHandler(this->scheme, this, "open");
}

OpenedUrls::~OpenedUrls() {
    QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace nuvelta::test
