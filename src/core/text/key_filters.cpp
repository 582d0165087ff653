#include "core/text/key_filters.h"

namespace freight {

namespace {
const QChar kBackspace(8);
}

QChar FilterKeyToSet(const QString& text, const QString& allowed, QChar ch) {
    if (ch == kBackspace)
        return ch;
    // a point never first or twice, and like every character only when the set has it: a
    // Y/N field takes y, Y, n and N and nothing else
    if (ch == QLatin1Char('.') && (text.isEmpty() || text.contains(QLatin1Char('.'))))
        return QChar();
    return allowed.toUpper().contains(QString(ch).toUpper()) ? ch : QChar();
}

QChar FilterKeyToNumber(const QString& text, QChar ch, int decimals, int total) {
    if (ch == kBackspace)
        return ch;
    if (ch == QLatin1Char('.'))
        return text.isEmpty() || text.contains(QLatin1Char('.')) ? QChar() : ch;
    if (!text.contains(QLatin1Char('.')) && text.size() + decimals == total)
        return QLatin1Char('.');
    return QStringLiteral("0123456789.,").contains(ch) ? ch : QChar();
}

} // namespace freight
