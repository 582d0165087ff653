#pragma once

#include <QString>
#include <QVariant>

class QAbstractItemModel;

namespace freight {

// Whether a stored value is a number (an integer or a decimal, not null).
bool isNumber(const QVariant& v);

// How a stored number reads in grids and prints: money (the freight, prepaid, unpaid, insured
// and price fields, or a column titled as such) with two decimals and digit grouping; other
// decimals with the decimals they have, up to four; whole numbers as they are. Empty when the
// value is no number.
QString numberText(const QVariant& v, const QString& field, const QString& title = {});

// The field name of a grid column where the model knows it (an SQL query model).
QString columnField(const QAbstractItemModel* model, int column);

} // namespace freight
