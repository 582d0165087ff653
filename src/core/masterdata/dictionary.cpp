/*
 * Maintains the data dictionary. rb_table pairs a table name with an alias, and rb_field holds one
 * row per column of a table with its display flags and a type word. Every write first asks the
 * session for the master-data right. It then runs its statements and a trail row inside one
 * Transaction, committing only when all of them succeeded; setValue does the same through
 * audit::recordedWrite. Field rows are built from the column list the database reports for an
 * empty select, typed by typeWord, and numbered on from the largest stored id. generateInUnit
 * opens no unit of its own, so both generators open one around it.
 */
#include "core/masterdata/dictionary.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/schema.h"
#include "core/db/transaction.h"

namespace freight::dictionary {

namespace {
// Stores the reason when the caller asked for one and returns false, so a failing step can end a
// chain of && or be returned directly.
bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

// The name of a table that exists, as the database spells it; empty when there is none.
QString existingTable(Database& db, const QString& name) {
    // Compares against the trimmed name without regard to case, so " good_info" finds "Good_info";
    // the spelling returned is the database's own, which is what gets quoted into the select
    // below.
    for (const QString& t : db.tableNames())
        if (t.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return t;
    return {};
}

// Runs inside the caller's unit and commits nothing itself: it deletes the table's old rows before
// inserting the new ones and returns false at the first failing statement.
bool generateInUnit(Database& db, const QString& table, QString* error) {
    const QString real = existingTable(db, table);
    if (real.isEmpty())
        return fail(error, QStringLiteral("数据库中没有表“%1”。").arg(table));
    // Old rows are removed under the name as the caller passed it, and the new rows below are
    // stored under that same name; only the select uses the database's spelling.
    if (!db.exec(QStringLiteral("DELETE FROM rb_field WHERE table_name = ?"), {table}, error))
        return false;
    // Read after the delete, so it is the largest remaining id; on an empty rb_field MAX is null
    // and toLongLong gives 0. Example: a largest id of 40 and a table of three columns gives ids
    // 41, 42 and 43.
    const qint64 top = db.scalar(QStringLiteral("SELECT MAX(id) FROM rb_field")).toLongLong();
    // the table's columns in their order; the name is one the database itself reported
    QSqlQuery q =
        db.select(QStringLiteral("SELECT * FROM %1 WHERE 1=2").arg(Dialect::quoteIdentifier(real)),
                  {}, error);
    // A condition that is never true returns no rows, yet the query's record still carries every
    // column's name and type in the table's order.
    if (!q.isActive())
        return false;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) {
        // The alias starts empty; selectable, searchable and sortable start as 'T', autosearch and
        // mandatory as 'F', and bHide and bSum as 0. The type word is looked up with the
        // database's spelling of the table.
        if (!db.exec(QStringLiteral("INSERT INTO rb_field (id, table_name, field_name, "
                                    "field_alias, datatype, selectable, "
                                    "searchable, sortable, autosearch, mandatory, bHide, bSum) "
                                    "VALUES (?, ?, ?, '', ?, 'T', 'T', 'T', 'F', 'F', 0, 0)"),
                     {top + i + 1, table, rec.fieldName(i),
                      typeWord(real, rec.fieldName(i), rec.field(i).metaType())},
                     error))
            return false;
    }
    return true;
}
} // namespace

QList<TableEntry> tables(Database& db) {
    QList<TableEntry> l;
    QSqlQuery q = db.select(QStringLiteral("SELECT table_name, table_alias FROM rb_table"));
    // On a failed select next() is false at once, so the caller gets an empty list rather than an
    // error.
    while (q.next())
        l << TableEntry{q.value(0).toString(), q.value(1).toString()};
    return l;
}

namespace {
// Renders rb_table as "name=alias" pairs joined by "; " so the whole table can be compared and
// written to the trail as one before and after value.
QString tablesText(Database& db) {
    QStringList out;
    for (const TableEntry& t : tables(db))
        out << t.name + QLatin1Char('=') + t.alias;
    return out.join(QStringLiteral("; "));
}
} // namespace

bool saveTables(Database& db, const Session& session, const QList<TableEntry>& rows,
                QString* error) {
    if (!session.allowed(Right::MasterData, error))
        return false;
    Transaction unit(db);
    // Taken inside the unit before the delete, so the trail shows the table as it was.
    const QString before = tablesText(db);
    if (!db.exec(QStringLiteral("DELETE FROM rb_table"), {}, error))
        return false;
    for (const TableEntry& r : rows) {
        // A name of only blanks is skipped, but a kept name is stored as given, untrimmed.
        if (r.name.trimmed().isEmpty())
            continue;
        if (!db.exec(QStringLiteral("INSERT INTO rb_table (table_name, table_alias) VALUES (?, ?)"),
                     {r.name, r.alias}, error))
            return false;
    }
    // Compared with the text taken before, so saving the same rows again writes no trail row.
    const QString after = tablesText(db);
    if (after != before &&
        !audit::write(db, session, QStringLiteral("rb_table"), QString(), audit::action::Change,
                      {{QStringLiteral("rb_table"), before, after}}, error))
        return false;
    // A failed commit reports the database's last error and still returns false.
    return unit.commit() || fail(error, db.lastError());
}

// When several rows share the alias, the first one the database returns wins.
std::optional<QString> tableOfAlias(Database& db, const QString& alias) {
    QSqlQuery q =
        db.select(QStringLiteral("SELECT table_name FROM rb_table WHERE table_alias = ?"), {alias});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

QStringList editableColumns() {
    return {
        QStringLiteral("field_name"), QStringLiteral("field_alias"), QStringLiteral("bHide"),
        QStringLiteral("bSum"),       QStringLiteral("datatype"),    QStringLiteral("selectable"),
        QStringLiteral("searchable"), QStringLiteral("sortable"),    QStringLiteral("autosearch"),
        QStringLiteral("mandatory"),  QStringLiteral("table_name")};
}

// The column is matched without regard to case against the fixed list, and the list's own spelling
// goes into the statement, so only those eleven names can reach the SQL text. Example: "BHIDE"
// becomes bHide.
bool setValue(Database& db, const Session& session, qint64 id, const QString& column,
              const QVariant& value, QString* error) {
    QString known;
    for (const QString& c : editableColumns())
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            known = c;
    if (known.isEmpty())
        return fail(error, QStringLiteral("不能修改字段“%1”。").arg(column));
    return audit::recordedWrite(
        db, session, Right::MasterData, QStringLiteral("rb_field"), QStringLiteral("id"),
        [id] { return QVariant(id); }, audit::action::Change,
        [&](QString* err) {
            return db.exec(QStringLiteral("UPDATE rb_field SET %1 = ? WHERE id = ?").arg(known),
                           {value, id}, err);
        },
        error);
}

// The three updates, the trail row and the commit run in order and stop at the first failure,
// leaving the unit uncommitted. Example: with a=5 and b=9, row 5 moves to 0, row 9 moves to 5,
// then row 0 moves to 9.
bool swapIds(Database& db, const Session& session, qint64 a, qint64 b, QString* error) {
    // through the spare id 0, in one unit so that no row is left on it
    if (!session.allowed(Right::MasterData, error))
        return false;
    Transaction unit(db);
    return db.exec(QStringLiteral("UPDATE rb_field SET id = 0 WHERE id = ?"), {a}, error) &&
           db.exec(QStringLiteral("UPDATE rb_field SET id = ? WHERE id = ?"), {a, b}, error) &&
           db.exec(QStringLiteral("UPDATE rb_field SET id = ? WHERE id = 0"), {b}, error) &&
           audit::write(db, session, QStringLiteral("rb_field"), a, audit::action::Change,
                        {{QStringLiteral("id"), a, b}}, error) &&
           (unit.commit() || fail(error, db.lastError()));
}

// A column the schema describes is typed by its kind, whatever the database reports; for example,
// a Decimal column gives dtDouble even if it is reported as a string. Only a table or column the
// schema lacks falls through to the reported type.
QString typeWord(const QString& table, const QString& column, QMetaType reported) {
    if (const TableDef* t = schema::findTable(table)) {
        for (const FieldDef& f : t->fields) {
            if (f.name.compare(column, Qt::CaseInsensitive) != 0)
                continue;
            switch (f.kind) {
            case ValueKind::Integer:
                return QStringLiteral("dtInteger");
            case ValueKind::Decimal:
                return QStringLiteral("dtDouble");
            case ValueKind::Date:
                return QStringLiteral("dtdatetime");
            case ValueKind::Text:
            case ValueKind::YesNo:
            case ValueKind::Flag:
                return QStringLiteral("dtString");
            }
        }
    }
    // Any type id not listed here gives dtUnknown, and both dates and times give dtDate.
    switch (reported.id()) {
    case QMetaType::QString:
        return QStringLiteral("dtString");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UInt:
        return QStringLiteral("dtInteger");
    case QMetaType::Bool:
        return QStringLiteral("dtBoolean");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("dtDouble");
    case QMetaType::QDate:
    case QMetaType::QTime:
        return QStringLiteral("dtDate");
    case QMetaType::QDateTime:
        return QStringLiteral("dtdatetime");
    default:
        return QStringLiteral("dtUnknown");
    }
}

// The delete, the new rows and a Create trail row keyed by the table name commit together or not
// at all.
bool generateFields(Database& db, const Session& session, const QString& table, QString* error) {
    if (!session.allowed(Right::MasterData, error))
        return false;
    Transaction unit(db);
    return generateInUnit(db, table, error) &&
           audit::write(db, session, QStringLiteral("rb_field"), table, audit::action::Create, {},
                        error) &&
           (unit.commit() || fail(error, db.lastError()));
}

bool generateAllFields(Database& db, const Session& session, QString* error) {
    if (!session.allowed(Right::MasterData, error))
        return false;
    Transaction unit(db);
    // rb_field is emptied first, so the ids restart at 1. A name in rb_table with no table in the
    // database fails generateInUnit, and with it the whole run.
    if (!db.exec(QStringLiteral("DELETE FROM rb_field"), {}, error))
        return false;
    for (const TableEntry& t : tables(db))
        if (!generateInUnit(db, t.name, error))
            return false;
    return audit::write(db, session, QStringLiteral("rb_field"), QString(), audit::action::Create,
                        {}, error) &&
           (unit.commit() || fail(error, db.lastError()));
}

} // namespace freight::dictionary
