/*
 * Checks typed numbers one character at a time against a total and a decimal digit count, and
 * turns each failure into the message a field shows. amountProblem adds a check that the text
 * reads as a number at all. pieceCountProblem builds on amountProblem and also requires a whole
 * count above zero.
 */
#include "core/text/number_check.h"

#include <cmath>

namespace freight {

NumberCheck checkNumberText(const QString& input, int T, int D) {
    const QString text = input.trimmed().toUpper();
    if (text.isEmpty())
        return NumberCheck::Ok;
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };

    // In telephone mode there are no length limits, and digits and "()-." may come in any order,
    // so "(010)-123.4" passes.
    if (T == 0 && D == 0) {
        for (QChar c : text)
            if (!isDigit(c) && !QStringLiteral("()-.").contains(c))
                return NumberCheck::IllegalCharacter;
        return NumberCheck::Ok;
    }

    const int len = int(text.size());
    int point = 0; // 1-based position of the last point seen, 0 for none
    for (int i = 1; i <= len; ++i) {
        const QChar c = text.at(i - 1);
        if (!isDigit(c) && c != QLatin1Char('.'))
            return NumberCheck::IllegalCharacter;
        if (c == QLatin1Char('.'))
            point = i;
        // A point later than position T - D + 1 leaves too many integer digits. With (8, 2), a
        // point at position 7 follows six digits and passes; a point at position 8 fails.
        if (point > 0 && point > T - D + 1)
            return NumberCheck::IntegerTooLong;
        // Without a point the whole text is the integer part: with (8, 2), "123456" passes and
        // "1234567" fails.
        if (point == 0 && i == len && i > T - D)
            return NumberCheck::IntegerTooLong;
        // With D = 2, "1.234" has its point at position 2 and three digits after it, so it fails.
        if (point > 0 && len - point > D)
            return NumberCheck::DecimalTooLong;
    }
    return NumberCheck::Ok;
}

QString amountProblem(const QString& text, int totalDigits, int decimalDigits) {
    const NumberCheck r = checkNumberText(text, totalDigits, decimalDigits);
    if (r != NumberCheck::Ok)
        return numberCheckMessage(r);
    if (totalDigits == 0 && decimalDigits == 0)
        return {}; // a telephone number
    bool ok = true;
    // An empty text is left alone, so it stays fine.
    if (!text.trimmed().isEmpty())
        text.trimmed().toDouble(&ok);
    return ok ? QString() : numberCheckMessage(NumberCheck::IllegalCharacter);
}

QString pieceCountProblem(const QString& text) {
    const QString noCount = QStringLiteral("没有填写货品数量!");
    const QString t = text.trimmed();
    if (t.isEmpty())
        return noCount;
    if (const QString p = amountProblem(t, 8, 2); !p.isEmpty())
        return p;
    const double n = t.toDouble();
    // A zero count counts as missing: "00" and "0.0" both read as 0.
    if (n == 0)
        return noCount;
    // "2.0" reads as 2 and passes, while "1.5" is refused.
    if (std::floor(n) != n)
        return numberCheckMessage(NumberCheck::DecimalTooLong);
    return {};
}

QString numberCheckMessage(NumberCheck result) {
    switch (result) {
    case NumberCheck::IllegalCharacter:
        return QStringLiteral("输入的数字有非法字符!");
    case NumberCheck::IntegerTooLong:
        return QStringLiteral("输入的数字整数位超长!");
    case NumberCheck::DecimalTooLong:
        return QStringLiteral("输入的数字小数位超长!");
    case NumberCheck::Ok:
        break;
    }
    return {};
}

} // namespace freight
