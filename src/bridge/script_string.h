#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace nuvelta {

// A JavaScript string literal that evaluates to exactly `text`, whatever it holds.
[[nodiscard]] QString script_string(QStringView text);

// One page-call statement: `function(argument);`, the argument written as a script literal.
[[nodiscard]] QString page_call_statement(QStringView function, QStringView text);
[[nodiscard]] QString page_call_statement(QStringView function, qint64 number);
[[nodiscard]] QString page_call_statement(QStringView function, bool flag);

} // namespace nuvelta
