#include "core/masterdata/record_rules.h"

#include "core/db/counters.h"
#include "core/db/database.h"

namespace freight::records {

namespace {
struct UniqueName {
    const char* table;
    const char* column;
    const char* caption;
};
// table and column names are the program's own constants, never typed
const UniqueName kUniqueNames[] = {{"Area", "Area_name", "区域名称"},
                                   {"Good_type", "Type", "货品性质"}};

QVariant valueOf(const QVariantHash& values, const QString& field) {
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key().compare(field, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}
} // namespace

Refusal checkRecord(Database& db, const QString& table, const QVariantHash& values,
                    const QString& keyField, const QVariant& editedKey) {
    for (const UniqueName& rule : kUniqueNames) {
        if (table.trimmed().compare(QLatin1String(rule.table), Qt::CaseInsensitive) != 0)
            continue;
        const QString column = QLatin1String(rule.column);
        const QString name = valueOf(values, column).toString().trimmed();
        if (name.isEmpty())
            continue; // an empty name is the required-field check's to refuse
        QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE LOWER(TRIM(%2)) = LOWER(?)")
                          .arg(QLatin1String(rule.table), column);
        QVariantList binds{name};
        const bool changing =
            editedKey.isValid() && !editedKey.isNull() && !keyField.trimmed().isEmpty();
        if (changing) {
            // the row keeps its own name
            sql += QStringLiteral(" AND %1 <> ?").arg(keyField.trimmed());
            binds << editedKey;
        }
        if (db.scalar(sql, binds).isValid())
            return {column, QStringLiteral("%1“%2”已经存在，不能重复。")
                                .arg(QString::fromUtf8(rule.caption), name)};
    }
    return {};
}

bool numberPastStored(Database& db, const QString& table, const QString& keyColumn,
                      QString* error) {
    const QString counterTable = table.toUpper(), counterField = keyColumn.toUpper();
    if (!EnsureAutoNumRow(db, counterTable, counterField)) {
        if (error)
            *error = db.lastError();
        return false;
    }
    const QString next =
        QStringLiteral("(SELECT COALESCE(MAX(%1), 0) + 1 FROM %2)").arg(keyColumn, table);
    return db.exec(
        QStringLiteral(
            "UPDATE ADMIN_AUTO_NUM_TABLE SET A_Number = %1 WHERE Table_name = ? AND Field_name = ? "
            "AND A_Number < %1")
            .arg(next),
        {counterTable, counterField}, error);
}

} // namespace freight::records
