#pragma once

#include <QString>
#include <QVariant>

namespace freight {

// A number as plain decimal text with at most two decimals and no trailing zeros
// ("10", "2.5", "0.75"), as the windows write computed amounts.
QString plainDecimal(double v);

// A stored value as a field shows it: empty for NULL, a decimal number as plainDecimal, the
// rest as its text.
QString valueText(const QVariant& v);

// A typed number as a value to store: an integer when it has no fraction, else a decimal;
// an empty or unreadable text gives a null value.
QVariant numberValue(const QString& text);

} // namespace freight
