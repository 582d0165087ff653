/*
 * Decides how a cell value is printed. isNumber accepts only non-null integer and double variants.
 * numberText prints money, matched by a fixed list of field names or by words in the column title,
 * with two decimals and group separators; other doubles get up to four decimals with trailing
 * zeros dropped, and integers print as they are. columnField names the field behind a column for
 * the money test.
 */
#include "print/number_text.h"

#include <QLocale>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringList>

namespace freight {

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return !v.isNull();
    default:
        return false;
    }
}

namespace {

bool isMoney(const QString& field, const QString& title) {
    static const QStringList fields = {QStringLiteral("tatl_fund"),   QStringLiteral("befor_fund"),
                                       QStringLiteral("result_fund"), QStringLiteral("bjje"),
                                       QStringLiteral("bj"),          QStringLiteral("price")};
    if (fields.contains(field.toLower()))
        return true;
    // (and the money collected for shippers: 代收货款, its fee, what was collected, remitted,
    // arrived, paid and is still owed)
    for (const char* word :
         {"运费", "金额", "单价", "预收", "预付", "未付", "保价", "货款", "手续费", "实付", "已收",
          "已付", "应返", "在途", "欠付", "已返款", "已到账"})
        if (title.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

} // namespace

QString columnField(const QAbstractItemModel* model, int column) {
    if (auto* sql = qobject_cast<const QSqlQueryModel*>(model))
        return sql->record().fieldName(column);
    // a list read in pages names its fields under the user role of its header
    return model ? model->headerData(column, Qt::Horizontal, Qt::UserRole).toString() : QString();
}

QString numberText(const QVariant& v, const QString& field, const QString& title) {
    if (!isNumber(v))
        return {};
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (isMoney(field, title))
        return chinese.toString(v.toDouble(), 'f', 2);
    if (v.typeId() == QMetaType::Double) {
        QString s = QString::number(v.toDouble(), 'f', 4);
        // "2.5000" becomes "2.5" and "3.0000" becomes "3". The loop stops once the point is gone,
        // so a zero before the point, as in "10", is kept.
        while (s.contains(QLatin1Char('.')) &&
               (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
            s.chop(1);
        return s;
    }
    return v.toString();
}

} // namespace freight
