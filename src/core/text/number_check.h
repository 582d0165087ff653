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

// What is wrong with a typed count of pieces (数量): a count is a whole number above zero
// that passes the number check (8, 2). Empty when it is one. An empty or zero count ("0",
// "00", "0.0", " 0") gets the field's own "没有填写货品数量!"; a fraction ("1.5") is refused
// as having too many decimals, since a piece has none; anything else gets the number check's
// message. "2.0" is the whole number 2.
QString pieceCountProblem(const QString& text);

} // namespace freight
