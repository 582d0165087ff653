#pragma once

#include <QChar>
#include <QString>

namespace freight {

// Key filters for typed numbers: given the control's text and the typed character, they
// return the character to insert, or a null character to refuse it.

// Only the allowed characters (any case); a point, where the set has one, never first or twice.
QChar FilterKeyToSet(const QString& text, const QString& allowed, QChar ch);
// Digits, "," and one point; when the integer part is full (T - D digits, no point yet) a
// typed character becomes the point.
QChar FilterKeyToNumber(const QString& text, QChar ch, int decimals, int total);

} // namespace freight
