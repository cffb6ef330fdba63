/*
 * Builds JavaScript source for calls into the page: script_string turns any text into a
 * double-quoted literal, escaping only what would end or bend it, and each page_call_statement
 * overload writes its text, number or flag as a literal and hands it to one helper that wraps it
 * as a call.
 */
#include "script_string.h"

namespace nuvelta {

QString script_string(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 8 + 2);
    out += u'"';
    // Start of the run of units not yet copied; flush appends text from there up to `upto` in one
    // piece.
    qsizetype plain_from = 0;
    const auto flush = [&](qsizetype upto) { out += text.mid(plain_from, upto - plain_from); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t* escape = nullptr;
        switch (c) {
        case u'\\':
            escape = u"\\\\";
            break;
        case u'"':
            escape = u"\\\"";
            break;
        case u'\n':
            escape = u"\\n";
            break;
        case u'\r':
            escape = u"\\r";
            break;
        // Escaped, these line separators stay inside the literal even for engines that count them
        // as line ends.
        case 0x2028:
            escape = u"\\u2028";
            break;
        case 0x2029:
            escape = u"\\u2029";
            break;
        default:
            // Any other unit stays in the plain run. For a"b: flush(1) copies a, then \" is added,
            // plain_from becomes 2, and the last flush copies b, giving "a\"b".
            continue;
        }
        flush(i);
        out += QStringView(escape);
        plain_from = i + 1;
    }
    flush(text.size());
    out += u'"';
    return out;
}

namespace {

QString statement(QStringView function, QStringView literal) {
    QString out;
    out.reserve(function.size() + literal.size() + 3);
    out += function;
    out += u'(';
    out += literal;
    out += u");";
    return out;
}

} // namespace

QString page_call_statement(QStringView function, QStringView text) {
    return statement(function, script_string(text));
}

QString page_call_statement(QStringView function, qint64 number) {
    return statement(function, QString::number(number));
}

QString page_call_statement(QStringView function, bool flag) {
    // Written bare, so the page receives a boolean, not a string.
    return statement(function, flag ? u"true" : u"false");
}

} // namespace nuvelta
