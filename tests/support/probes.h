#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace nuvelta::test {

// While alive, watches for popup menus: each one that opens is recorded by the texts of its
// entries and then closed, or, when `choose` names part of an entry's text, that entry is
// chosen as a user would (highlighted, then Return).
class PopupWatcher : public QObject {
    Q_OBJECT

public:
    explicit PopupWatcher(QString choose = {});
    QList<QStringList> menus;

private:
    void look();

    QString choose;
    QTimer timer;
};

// While alive, receives every URL that the program hands to the system browser for `scheme`.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    explicit OpenedUrls(QString scheme = QStringLiteral("http"));
    ~OpenedUrls() override;
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }

private:
    QString scheme;
};

} // namespace nuvelta::test
