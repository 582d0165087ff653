#pragma once

#include <QString>

namespace freight {

// The check of typed numbers. With total and decimal digits both 0 it checks a telephone
// number (digits and "()-."); otherwise a plain decimal number with at most
// total - decimals integer digits and decimals digits after the point.
enum class NumberCheck { Ok, IllegalCharacter, IntegerTooLong, DecimalTooLong };

NumberCheck checkNumberText(const QString& text, int totalDigits, int decimalDigits);
// The message shown for a failed check; empty for Ok.
QString numberCheckMessage(NumberCheck result);

// What is wrong with a typed amount: the check above, and then whether the text reads as a
// number at all ("1.2.3" passes the character check but is no number). Empty when it is fine
// or empty.
QString amountProblem(const QString& text, int totalDigits, int decimalDigits);

} // namespace freight
