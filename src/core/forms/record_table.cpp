/*
 * Edits, checks, saves and deletes rows of the one table named in a main SELECT, using the values
 * of a form's controls. A zero-row query over the main SELECT gives the column list (shape). Each
 * column's value comes from the control that ranks highest for it. check refuses a form with the
 * index of the control to focus. save runs check, the rights check and then, in one Transaction,
 * the record row, its detail lines and the audit trail. remove deletes a row and its lines in the
 * same way.
 */
#include "core/forms/record_table.h"

#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>

#include "core/auth/rights.h"
#include "core/db/audit.h"
#include "core/db/captions.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/sql_text.h"
#include "core/db/transaction.h"
#include "core/masterdata/record_rules.h"
#include "core/text/decimal.h"

namespace freight::forms {

namespace {

bool isEdit(const Field& f) {
    return f.source == Source::Edit || f.source == Source::FindEdit;
}

// Which control's value a column stores when it has several: a later kind wins, as the
// controls are read edit, memo, date picker, combo box.
int rank(Source s) {
    // For example, a column bound to both an edit and a DB combo box stores the combo box's value.
    // Among controls of equal rank, the later one in the list wins.
    switch (s) {
    case Source::Edit:
    case Source::FindEdit:
        return 0;
    case Source::Memo:
        return 1;
    case Source::DatePicker:
        return 2;
    case Source::Combo:
    case Source::DbCombo:
        return 3;
    }
    return 0;
}

bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

QString joined(const QStringList& parts) {
    return parts.join(QStringLiteral(", "));
}

} // namespace

// The main SQL's binds are kept so every wrapper query (shape, count, key lookup) repeats them.
// The table name comes from the main SQL itself.
RecordTable::RecordTable(Database& db, const QString& mainSql, const QVariantList& mainBinds,
                         bool masterDetail)
    : m_db(db), m_mainSql(mainSql), m_mainBinds(mainBinds), m_masterDetail(masterDetail),
      m_table(GetTableFromSQL(mainSql + QLatin1Char('\n')).trimmed()) {}

QSqlRecord RecordTable::shape() const {
    // The shape is cached after the first non-empty result. An empty main SQL gives an empty
    // record, and an empty result is queried again on the next call.
    if (m_shape.isEmpty() && !m_mainSql.trimmed().isEmpty()) {
        QSqlQuery q = m_db.select(
            QStringLiteral("SELECT * FROM (%1) shape WHERE 1 = 0").arg(m_mainSql), m_mainBinds);
        m_shape = q.record();
    }
    return m_shape;
}

QString RecordTable::tableKey() const {
    if (m_table.isEmpty())
        return {};
    const QSqlIndex key = m_db.connection().primaryIndex(m_table);
    // Only a one-column primary key counts. A composite key or none gives an empty name, so
    // keyColumn falls back to the query's first column.
    return key.count() == 1 ? key.fieldName(0) : QString();
}

QString RecordTable::keyColumn() const {
    // the table's own key where it has one: the first column need not tell rows apart
    if (const QString key = tableKey(); !key.isEmpty())
        return key;
    const QSqlRecord rec = shape();
    return rec.count() > 0 ? rec.fieldName(0) : QString();
}

int RecordTable::countRows() const {
    if (m_mainSql.trimmed().isEmpty())
        return 0;
    return m_db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM (%1) counted").arg(m_mainSql), m_mainBinds)
        .toInt();
}

QVariant RecordTable::value(const Field& field) const {
    const QSqlRecord rec = shape();
    const ColumnKind kind = columnKind(field.name, rec.field(field.name).metaType());
    auto typed = [kind, this](const QString& text) -> QVariant {
        switch (kind) {
        case ColumnKind::Integer:
        case ColumnKind::Float:
            // An empty number gives a null Double rather than an invalid QVariant. The column is
            // therefore still written, as empty, instead of being left out.
            return text.trimmed().isEmpty() ? QVariant(QMetaType(QMetaType::Double))
                                            : numberValue(text);
        case ColumnKind::DateTime:
            return m_db.dateValue(Dialect::dateFrom(text));
        default:
            return text;
        }
    };
    switch (field.source) {
    case Source::Edit:
    case Source::FindEdit:
    case Source::Memo:
        // Edits and memos are trimmed before conversion; plain combo boxes are not.
        return typed(field.text.trimmed());
    case Source::DatePicker:
        return m_db.dateValue(field.value.toDateTime());
    case Source::Combo:
        return typed(field.text);
    case Source::DbCombo:
        // A DB combo box stores its result value, not its shown text; integer columns get it as a
        // 64-bit integer.
        return kind == ColumnKind::Integer && field.value.isValid()
                   ? QVariant(field.value.toLongLong())
                   : field.value;
    }
    return {};
}

QVariant RecordTable::valueOf(const QList<Field>& fields, const QString& column) const {
    const Field* chosen = nullptr;
    // Names match without regard to case. The >= makes a later control of the same rank replace an
    // earlier one.
    for (const Field& f : fields)
        if (f.name.compare(column, Qt::CaseInsensitive) == 0 &&
            (!chosen || rank(f.source) >= rank(chosen->source)))
            chosen = &f;
    return chosen ? value(*chosen) : QVariant(); // invalid: no control writes this column
}

QVariantHash RecordTable::values(const QList<Field>& fields) const {
    QVariantHash out;
    const QSqlRecord rec = shape();
    for (int i = 0; i < rec.count(); ++i) {
        const QString column = rec.fieldName(i).trimmed();
        // Only columns some control writes enter the hash; their names are trimmed as in the
        // shape.
        if (const QVariant v = valueOf(fields, column); v.isValid())
            out.insert(column, v);
    }
    return out;
}

std::optional<int> RecordTable::previewNumber(const QString& column) const {
    // the number as the counter stands; the save takes the number for real
    const QString counter = m_table.toUpper(), field = column.toUpper();
    // The counter row is made if missing and then only read, so previewing takes no number; both
    // names are upper-cased, as in writeRow.
    EnsureAutoNumRow(m_db, counter, field);
    return GetAutoNum(m_db, counter, field);
}

bool RecordTable::keyUsed(const QString& column, const QString& text) const {
    QVariantList binds = m_mainBinds;
    binds << text;
    // Only rows the main SELECT returns are searched. The typed text is bound after the main
    // binds, matching the placeholder order.
    return m_db
        .scalar(QStringLiteral("SELECT 1 FROM (%1) q WHERE %2 = ?")
                    .arg(m_mainSql, Dialect::quoteIdentifier(column)),
                binds)
        .isValid();
}

// For each column in shape order, the checks run: DB combo box empty, then edit empty, not a
// number, not a date, or repeated key, then memo empty. The first failure returns its control
// index, then the table's own rules run. An invalid editedKey means a new row.
Refusal RecordTable::check(const QList<Field>& fields, const QVariant& editedKey) const {
    const bool adding = !editedKey.isValid();
    const QString empty =
        m_masterDetail ? QStringLiteral("字段值不能为空") : QStringLiteral("不能为空");
    const QSqlRecord rec = shape();
    auto at = [&fields](const QString& column, std::initializer_list<Source> kinds) {
        // Kinds are tried in the order given, so the first listed kind that has a control for the
        // column wins.
        for (Source s : kinds)
            for (int i = 0; i < fields.size(); ++i)
                if (fields[i].source == s &&
                    fields[i].name.compare(column, Qt::CaseInsensitive) == 0)
                    return i;
        return -1;
    };
    for (int c = 0; c < rec.count(); ++c) {
        const QString column = rec.fieldName(c).trimmed();
        if (const int i = at(column, {Source::DbCombo});
            i >= 0 && fields[i].text.trimmed().isEmpty())
            return {i, fields[i].caption + empty};
        const int e = at(column, {Source::Edit, Source::FindEdit});
        if (e >= 0) {
            const Field& f = fields[e];
            const QString text = f.text.trimmed();
            const FieldCode code = FieldCode::parse(f.code);
            // An empty edit is refused for master-detail forms, for required codes and always for
            // find edits.
            if (text.isEmpty() && (m_masterDetail || code.required || f.source == Source::FindEdit))
                return {e, f.caption + empty};
            // a number column takes a number: "7abc" is not stored as 7 or as nothing; a date
            // column a date, not an empty one in place of what was typed
            const ColumnKind kind = columnKind(column, rec.field(c).metaType());
            if ((kind == ColumnKind::Integer || kind == ColumnKind::Float) && !text.isEmpty() &&
                numberValue(text).isNull())
                return {e, f.caption + QStringLiteral("只能填写数字")};
            if (kind == ColumnKind::DateTime && !text.isEmpty() &&
                !Dialect::dateFrom(text).isValid())
                return {e, f.caption + QStringLiteral("只能填写日期")};
            // a number shown at 增加 and left as it is: when another clerk's save has moved the
            // counter on since, the save takes the next number and the shown one is no clash
            const bool numberedAtSave =
                adding && f.shownNumber == f.text &&
                GetAutoNum(m_db, m_table.toUpper(), column.toUpper()).value_or(0) != f.text.toInt();
            // the key of a new row must not be used yet
            if (!m_masterDetail && code.isKey && adding && !numberedAtSave &&
                keyUsed(column, f.text))
                return {e, f.caption + QStringLiteral("不能重复")};
        }
        if (const int m = at(column, {Source::Memo}); m >= 0 && fields[m].text.trimmed().isEmpty())
            return {m, fields[m].caption + empty};
    }
    // the table's own rules, on the row as it would be stored
    const records::Refusal r =
        records::checkRecord(m_db, m_table, values(fields), keyColumn(), editedKey);
    if (r.ok())
        return {};
    // A rule's refusal is mapped back to a control, edits first, then any other kind; -1 when no
    // control shows that column.
    int i = at(r.field, {Source::Edit, Source::FindEdit});
    if (i < 0)
        i = at(r.field, {Source::Combo, Source::DbCombo, Source::Memo, Source::DatePicker});
    return {i, r.message};
}

bool RecordTable::writeRow(const Session& session, const QList<Field>& fields,
                           const QVariant& editedKey, Saved* saved, QString* error) {
    const bool adding = !editedKey.isValid();
    const QSqlRecord rec = shape();
    QStringList cols;
    QVariantList vals;
    QVariantHash row; // the row as it is stored, for the table's rules
    for (int i = 0; i < rec.count(); ++i) {
        const QString column = rec.fieldName(i).trimmed();
        QVariant v = valueOf(fields, column);
        // a key edit raises its counter on every save, in the save's own unit of work; a new
        // record whose number was left as shown takes the number the counter gives now, which
        // differs from the shown one when another clerk saved first
        for (const Field& f : fields) {
            // Only an edit with the key code 10008888 bound to this column takes a number. The
            // break after it means one number is taken per column.
            if (!isEdit(f) || f.code != 10008888 || f.name.compare(column, Qt::CaseInsensitive))
                continue;
            const std::optional<int> n =
                TakeAutoNum(m_db, m_table.toUpper(), column.toUpper(), error);
            if (!n)
                return false;
            if (adding && f.shownNumber == f.text) {
                // The taken number keeps the value's type: text for a string value, otherwise a
                // 64-bit integer. saved->numbers tells the caller which number was stored.
                v = v.typeId() == QMetaType::QString ? QVariant(QString::number(*n))
                                                     : QVariant(qlonglong(*n));
                saved->numbers.insert(f.name, *n);
            }
            break;
        }
        if (!v.isValid())
            continue;
        cols << Dialect::quoteIdentifier(column);
        vals << v;
        row.insert(column, v);
    }
    // With no writable column, nothing is written and true is returned. saved->key stays invalid,
    // which makes save skip the trail.
    if (cols.isEmpty())
        return true;
    // checked again inside the unit: another clerk may have saved the same name meanwhile
    const QString key = keyColumn();
    if (const records::Refusal r = records::checkRecord(m_db, m_table, row, key, editedKey);
        !r.ok())
        return fail(error, r.message);
    const int keyAt = int(cols.indexOf(Dialect::quoteIdentifier(key)));
    // The stored key value is taken from the written columns. For a new row it becomes saved->key;
    // an edited row keeps its old key as saved->key.
    saved->written = keyAt >= 0 ? vals.value(keyAt) : QVariant();
    saved->key = adding ? saved->written : editedKey;
    if (adding) {
        const QStringList marks(cols.size(), QStringLiteral("?"));
        if (!m_db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(m_table, joined(cols), joined(marks)),
                       vals, error))
            return false;
    } else {
        QStringList sets;
        for (const QString& c : cols)
            sets << c + QStringLiteral(" = ?");
        // The old key is appended last to match the WHERE placeholder after all SET values.
        vals << editedKey;
        int rows = 0;
        if (!m_db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                           .arg(m_table, joined(sets), Dialect::quoteIdentifier(key)),
                       vals, error, &rows))
            return false;
        if (rows == 0)
            return fail(error, QStringLiteral("这条记录已被其他用户删除，修改没有保存。"));
    }
    // what follows from the row in other rows of its table, in the same unit
    return records::afterWrite(m_db, session, m_table, row, saved->key, error);
}

bool RecordTable::save(const Session& session, const QList<Field>& fields,
                       const QVariant& editedKey, Saved* saved, QString* error, const Lines* lines,
                       Refusal* refusal) {
    Saved out;
    Refusal refused = check(fields, editedKey);
    // Checks run before the rights check and before any unit opens, so a refused form writes
    // nothing. An empty list of lines is refused with Refusal::kLines.
    if (refused.ok() && lines && lines->rows.isEmpty())
        refused = {Refusal::kLines, QStringLiteral("明细表不能为空")};
    if (!refused.ok()) {
        if (refusal)
            *refusal = refused;
        return fail(error, refused.message);
    }
    if (!session.allowed(Right::MasterData, error))
        return false;
    const bool adding = !editedKey.isValid();
    Transaction unit(m_db);
    if (!unit.isActive())
        return fail(error, m_db.lastError());
    QString err;
    // The watch is set up before any write, with no key for a new row. setKey later gives it the
    // key the insert produced.
    audit::RowWatch watch(m_db, session, m_table, keyColumn(), adding ? QVariant() : editedKey);
    bool ok = true;
    // An edited record's lines are all deleted by owner and then written again from lines->rows.
    if (lines && !adding)
        ok = m_db.exec(QStringLiteral("DELETE FROM %1 WHERE order_id = ?").arg(lines->table),
                       {lines->owner}, &err);
    // With writeRecord false only the lines are written, and no trail row is written either.
    if (ok && (!lines || lines->writeRecord))
        ok = writeRow(session, fields, editedKey, &out, &err);
    if (ok && lines) {
        // the lines' columns as their table has them; the first holds the record's order_id
        const QSqlRecord target =
            m_db.select(QStringLiteral("SELECT * FROM %1 WHERE 1 = 2").arg(lines->table), {}, &err)
                .record();
        QStringList cols;
        for (int c = 0; c < target.count(); ++c)
            cols << Dialect::quoteIdentifier(target.fieldName(c));
        const QStringList marks(cols.size(), QStringLiteral("?"));
        const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(lines->table, joined(cols), joined(marks));
        ok = err.isEmpty();
        for (int r = 0; ok && r < lines->rows.size(); ++r) {
            QVariantList vals;
            for (int c = 0; c < target.count(); ++c)
                vals << (c == 0 ? QVariant(lines->owner)
                                : lines->rows[r].value(target.fieldName(c)));
            ok = m_db.exec(insert, vals, &err);
        }
    }
    // The trail is written only when a record row was written and its key is known.
    if (ok && (!lines || lines->writeRecord) && out.key.isValid()) {
        watch.setKey(out.key);
        ok = watch.finish(adding ? audit::action::Create : audit::action::Change, &err);
    }
    if (ok && !unit.commit(&err))
        ok = false;
    if (!ok) {
        unit.rollback();
        return fail(error, err);
    }
    // saved is set only after a commit, so a failed save leaves the caller's value untouched.
    if (saved)
        *saved = out;
    return true;
}

bool RecordTable::remove(const Session& session, const QVariant& key, QString* error,
                         const Lines* lines) {
    if (!session.allowed(Right::MasterData, error))
        return false;
    const QString column = keyColumn();
    // Removal rules are checked before the unit opens; a refusal returns its message with nothing
    // deleted.
    if (const records::Refusal r = records::checkRemoval(m_db, m_table, column, key); !r.ok())
        return fail(error, r.message);
    Transaction unit(m_db);
    if (!unit.isActive())
        return fail(error, m_db.lastError());
    audit::RowWatch watch(m_db, session, m_table, column, key);
    int rows = 0;
    QString err;
    bool ok = m_db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                            .arg(m_table, Dialect::quoteIdentifier(column)),
                        {key}, &err, &rows);
    // Zero deleted rows turn into an error: fail always returns false, so ok drops and the unit is
    // rolled back.
    if (ok && rows == 0) // gone already: another clerk deleted it
        ok = fail(&err, QStringLiteral("这条记录已被其他用户删除。"));
    if (ok)
        ok = watch.finish(audit::action::Delete, &err, true);
    // The lines are deleted after the record and its trail row, in the same unit, so a failure
    // there also keeps the record.
    if (ok && lines)
        ok = m_db.exec(QStringLiteral("DELETE FROM %1 WHERE order_id = ?").arg(lines->table),
                       {lines->owner}, &err);
    if (ok && !unit.commit(&err))
        ok = false;
    if (!ok) {
        unit.rollback();
        return fail(error, err);
    }
    return true;
}

// Deletes every row of O_ORDER_DETAIL_tmp, whatever record the rows belong to.
bool clearScratchLines(Database& db) {
    return db.exec(QStringLiteral("DELETE FROM O_ORDER_DETAIL_tmp"));
}

} // namespace freight::forms
