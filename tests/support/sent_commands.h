#pragma once

#include <QObject>
#include <QStringList>

class QWebEnginePage;

namespace nuvelta::test {

// While alive, notes every command navigation (`py://…`) the page starts, as the engine reports
// it, whether the program then acts on it or not: what the page sent, apart from what came of it.
class SentCommands : public QObject {
public:
    explicit SentCommands(QWebEnginePage& page);
    QStringList urls;
};

} // namespace nuvelta::test
