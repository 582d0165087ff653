/*
 * Keeps the rules a record form's table holds beyond its column checks: names that must stay
 * unique in Area and Good_type, and, for stage, that one station stays marked current. checkRecord
 * and checkRemoval only read the database and return a Refusal naming the column. afterWrite and
 * makeOnlyCurrentStation write, unmarking the other stations with a trail row for each one that
 * loses the mark. numberPastStored moves a key counter past the largest stored key. Values arrive
 * as a hash keyed by column and are read without regard to case.
 */
#include "core/masterdata/record_rules.h"

#include <QSqlRecord>

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/status.h"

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

// Keys are matched without regard to case, so "IS_NOW" finds is_now; a missing column gives an
// invalid QVariant, which afterWrite reads as no mark given.
QVariant valueOf(const QVariantHash& values, const QString& field) {
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key().compare(field, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}

bool isStage(const QString& table) {
    return table.trimmed().compare(QLatin1String("stage"), Qt::CaseInsensitive) == 0;
}

const QString kKeepOneCurrent =
    QStringLiteral("必需有一个当前站点，所以要改变当前站点，可以修改其他站点为当前站点");

// the stations' own rule: one of them is always the current one
Refusal checkStation(Database& db, const QVariantHash& values, const QVariant& editedKey) {
    if (!editedKey.isValid() || editedKey.isNull())
        return {}; // a new station takes nothing from the current one
    const QVariant mark = valueOf(values, QStringLiteral("is_now"));
    // Only a save that sets the mark to status::No can take the current mark away.
    if (mark.toString() != status::No)
        return {};
    const bool wasCurrent =
        db.scalar(QStringLiteral("SELECT 1 FROM stage WHERE Stage_id = ? AND is_now = ?"),
                  {editedKey, status::Yes})
            .isValid();
    const bool another =
        db.scalar(QStringLiteral("SELECT 1 FROM stage WHERE Stage_id <> ? AND is_now = ?"),
                  {editedKey, status::Yes})
            .isValid();
    // Example: station 1 is current and station 2 is not; saving 1 with the mark No finds that 1
    // was current and no other is, so the save is refused. Had 2 also been current, it would pass.
    if (wasCurrent && !another)
        return {QStringLiteral("is_now"), kKeepOneCurrent};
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
        // Both sides are compared without regard to case or surrounding blanks, so " East" clashes
        // with "east"; the table and column come from kUniqueNames, never from the caller.
        QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE LOWER(TRIM(%2)) = LOWER(?)")
                          .arg(QLatin1String(rule.table), column);
        QVariantList binds{name};
        // Without a valid key or a key column, the check runs against every row, the row's own
        // included.
        const bool changing =
            editedKey.isValid() && !editedKey.isNull() && !keyField.trimmed().isEmpty();
        if (changing) {
            // the row keeps its own name
            sql += QStringLiteral(" AND %1 <> ?").arg(keyField.trimmed());
            binds << editedKey;
        }
        // Any matching row gives a valid value, and the first clashing rule refuses the save.
        if (db.scalar(sql, binds).isValid())
            return {column, QStringLiteral("%1“%2”已经存在，不能重复。")
                                .arg(QString::fromUtf8(rule.caption), name)};
    }
    // The station rule runs only after the unique-name rules have passed.
    if (isStage(table))
        return checkStation(db, values, editedKey);
    return {};
}

bool afterWrite(Database& db, const Session& session, const QString& table,
                const QVariantHash& values, const QVariant& key, QString* error) {
    // any mark but '否' makes the station the current one
    if (const QVariant mark = valueOf(values, QStringLiteral("is_now"));
        isStage(table) && mark.isValid() && mark.toString() != status::No)
        return makeOnlyCurrentStation(db, session, key, error);
    return true;
}

Refusal checkRemoval(Database& db, const QString& table, const QString& keyField,
                     const QVariant& key) {
    Q_UNUSED(keyField);
    // Only stage has a removal rule: the current station is refused, and any other key passes.
    if (isStage(table) &&
        db.scalar(QStringLiteral("SELECT 1 FROM stage WHERE Stage_id = ? AND is_now = ?"),
                  {key, status::Yes})
            .isValid())
        return {QStringLiteral("is_now"), QStringLiteral("当前站点不能删除")};
    return {};
}

bool makeOnlyCurrentStation(Database& db, const Session& session, const QVariant& stageId,
                            QString* error) {
    const qint64 id = stageId.toLongLong();
    // The ids still marked are read before the update, so only stations that really lose the mark
    // get a trail row; those already unmarked are updated without one.
    QList<qint64> unmarked;
    const QList<QSqlRecord> marked =
        db.rows(QStringLiteral("SELECT Stage_id FROM stage WHERE is_now = ? AND Stage_id <> ?"),
                {status::Yes, id}, error);
    for (const QSqlRecord& r : marked)
        unmarked << r.value(0).toLongLong();
    // Every station but stageId is set to status::No; stageId's own row is not touched here.
    if (!db.exec(QStringLiteral("UPDATE stage SET is_now = ? WHERE Stage_id <> ?"),
                 {status::No, id}, error))
        return false;
    // each station that lost its mark has its row in the trail, as the one saved has
    for (qint64 other : unmarked)
        if (!audit::write(db, session, QStringLiteral("stage"), other, audit::action::Change,
                          {{QStringLiteral("is_now"), status::Yes, status::No}}, error))
            return false;
    return true;
}

bool numberPastStored(Database& db, const QString& table, const QString& keyColumn,
                      QString* error) {
    // The counter row is keyed by the upper-cased table and column names.
    const QString counterTable = table.toUpper(), counterField = keyColumn.toUpper();
    if (!EnsureAutoNumRow(db, counterTable, counterField)) {
        if (error)
            *error = db.lastError();
        return false;
    }
    // COALESCE makes an empty table give 1. Example: a largest key of 57 with a counter at 50 sets
    // the counter to 58, while a counter already at 60 is left alone, since the update only raises
    // it.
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
