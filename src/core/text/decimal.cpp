/*
 * Moves numbers between stored values and field text: plainDecimal rounds and trims, valueText
 * sends double values through it, numberValue reads typed text back as an integer or a decimal.
 */
#include "core/text/decimal.h"

#include <cmath>

namespace freight {

QString valueText(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::Double)
        return plainDecimal(v.toDouble());
    return v.toString();
}

QString plainDecimal(double v) {
    // It rounds first and trims after: 2.499 gives "2.50", then "2.5".
    QString s = QString::number(v, 'f', 2);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QVariant numberValue(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok)
        return QVariant(QMetaType(QMetaType::Double));
    if (std::floor(d) == d && std::fabs(d) < 9.0e15)
        return QVariant(qlonglong(d));
    return QVariant(d);
}

} // namespace freight
