#include "core/db/audit.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>
#include <algorithm>

#include "core/db/database.h"
#include "core/db/schema.h"
#include "core/db/transaction.h"

namespace freight::audit {

namespace {
QString valueText(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QStringLiteral("(空)");
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (v.metaType().id() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

bool same(const QVariant& a, const QVariant& b) {
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn;
    return valueText(a) == valueText(b);
}
} // namespace

QSqlRecord readRow(Database& db, const QString& table, const QString& keyColumn,
                   const QVariant& key) {
    if (!key.isValid() || key.isNull())
        return {};
    const QList<QSqlRecord> found =
        db.rows(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, keyColumn), {key});
    return found.isEmpty() ? QSqlRecord() : found.first();
}

QList<FieldChange> changes(const QSqlRecord& before, const QSqlRecord& after) {
    QList<FieldChange> out;
    const QSqlRecord& shape = after.isEmpty() ? before : after;
    // a field by its place where both records have the same shape (the usual case), else by name
    const auto valueOf = [](const QSqlRecord& r, int i, const QString& f) {
        if (r.isEmpty())
            return QVariant();
        return i < r.count() && r.fieldName(i) == f ? r.value(i) : r.value(f);
    };
    for (int i = 0; i < shape.count(); ++i) {
        const QString f = shape.fieldName(i);
        if (f.compare(QStringLiteral("pass_hash"), Qt::CaseInsensitive) == 0)
            continue; // a password's hash never goes into the trail
        const QVariant b = valueOf(before, i, f);
        const QVariant a = valueOf(after, i, f);
        if (!same(b, a))
            out << FieldChange{f, b, a};
    }
    return out;
}

QString changesText(const QList<FieldChange>& changes) {
    QStringList lines;
    for (const FieldChange& c : changes)
        lines
            << QStringLiteral("%1: %2 → %3").arg(c.field, valueText(c.before), valueText(c.after));
    return lines.join(QLatin1Char('\n'));
}

namespace {
// A record and its lines as one text, every field of each.
QString recordText(const QSqlRecord& row, const QList<QSqlRecord>& lines) {
    QStringList parts;
    auto add = [&parts](const QSqlRecord& r) {
        QStringList cells;
        for (int i = 0; i < r.count(); ++i)
            cells << valueText(r.value(i));
        parts << cells.join(QChar(0x1f));
    };
    add(row);
    for (const QSqlRecord& r : lines)
        add(r);
    return parts.join(QChar(0x1e));
}

// On a server, inside a unit: the row read and locked in one statement, so that no other
// clerk's save comes between the read and the write.
QSqlRecord readRowLocked(Database& db, const QString& table, const QString& keyColumn,
                         const QVariant& key) {
    if (db.settings().isEmbedded() || !db.inTransaction() || !key.isValid() || key.isNull())
        return readRow(db, table, keyColumn, key);
    const QList<QSqlRecord> found = db.rows(
        QStringLiteral("SELECT * FROM %1 WHERE %2 = ? FOR UPDATE").arg(table, keyColumn), {key});
    return found.isEmpty() ? QSqlRecord() : found.first();
}
} // namespace

Stored storedRows(Database& db, const QString& table, const QString& keyColumn, const QVariant& key,
                  const QString& linesTable, const QString& linesOrder) {
    QSqlRecord row = readRowLocked(db, table, keyColumn, key);
    QList<QSqlRecord> lines;
    if (!linesTable.isEmpty())
        lines = db.rows(QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY %3")
                            .arg(linesTable, keyColumn, linesOrder),
                        {key});
    return Stored(std::move(row), std::move(lines));
}

QList<Database::Read> storedReads(const QString& table, const QString& keyColumn,
                                  const QVariant& key, const QString& linesTable,
                                  const QString& linesOrder) {
    // as storedRows reads outside a unit of work
    QList<Database::Read> reads{
        {QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, keyColumn), {key}}};
    if (!linesTable.isEmpty())
        reads.append({QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY %3")
                          .arg(linesTable, keyColumn, linesOrder),
                      {key}});
    return reads;
}

QString storedText(Database& db, const QString& table, const QString& keyColumn,
                   const QVariant& key, const QString& linesTable, const QString& linesOrder) {
    return storedRows(db, table, keyColumn, key, linesTable, linesOrder).text();
}

QString Stored::text() const {
    return recordText(m_row, m_lines);
}

KeySearch keySearch(const QString& typed) {
    QString key = typed.trimmed();
    if (key.isEmpty())
        return {};
    // "NO." + the key is how notes and bills are numbered on paper and in the lists
    if (key.startsWith(QStringLiteral("NO."), Qt::CaseInsensitive)) {
        key = key.mid(3).trimmed();
        return {QStringLiteral("record_key = ? AND table_name IN (?, ?)"),
                {key, QStringLiteral("O_Trans_order"), QStringLiteral("Move_order")}};
    }
    return {QStringLiteral("record_key = ?"), {key}};
}

bool write(Database& db, const Session& session, const QString& table, const QVariant& key,
           const QString& action, const QList<FieldChange>& changes, QString* error) {
    const Actor& who = session.person();
    return db.exec(
        QStringLiteral("INSERT INTO audit_log (log_time, user_id, user_name, station, window_name, "
                       "table_name, "
                       "record_key, action, changes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {db.dateValue(QDateTime::currentDateTime()), who.userId,
         who.login.isEmpty() ? QStringLiteral("(系统)") : who.login, session.station(db.settings()),
         session.window(), table, valueText(key), action, changesText(changes)},
        error);
}

RowWatch::RowWatch(Database& db, const Session& session, QString table, QString keyColumn,
                   const QVariant& key)
    : m_db(db), m_session(session), m_table(std::move(table)), m_keyColumn(std::move(keyColumn)),
      m_key(key) {
    m_before = readRow(m_db, m_table, m_keyColumn, m_key);
}

void RowWatch::watchLines(const QString& table, const QString& ownerColumn,
                          const QStringList& columns, const QString& storedOrder) {
    m_linesTable = table;
    m_linesOwner = ownerColumn;
    m_lineColumns = columns;
    m_linesOrder = storedOrder;
    // a save that compares the stored text holds the row from here on, as storedText does
    if (!storedOrder.isEmpty() && !m_db.settings().isEmbedded())
        m_before = readRowLocked(m_db, m_table, m_keyColumn, m_key);
    m_linesBefore = readLines();
}

QList<QSqlRecord> RowWatch::readLines() const {
    if (m_linesTable.isEmpty() || !m_key.isValid() || m_key.isNull())
        return {};
    // whole lines in the stored text's order where that is wanted too, else just the columns told
    if (!m_linesOrder.isEmpty())
        return m_db.rows(QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY %3")
                             .arg(m_linesTable, m_linesOwner, m_linesOrder),
                         {m_key});
    return m_db.rows(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %4")
                         .arg(m_lineColumns.join(QStringLiteral(", ")), m_linesTable, m_linesOwner,
                              m_lineColumns.first()),
                     {m_key});
}

QString RowWatch::linesText(const QList<QSqlRecord>& lines) const {
    // the trail lists the lines by their first column told, whatever order they were read in
    QList<QSqlRecord> sorted = lines;
    const QString first = m_lineColumns.value(0);
    if (!m_linesOrder.isEmpty())
        std::stable_sort(
            sorted.begin(), sorted.end(), [&first](const QSqlRecord& a, const QSqlRecord& b) {
                return QVariant::compare(a.value(first), b.value(first)) == QPartialOrdering::Less;
            });
    QStringList out;
    for (const QSqlRecord& r : sorted) {
        QStringList cells;
        for (const QString& c : m_lineColumns)
            cells << (r.isNull(c) ? QString() : valueText(r.value(c)));
        out << cells.join(QLatin1Char('/'));
    }
    return out.join(QStringLiteral("; "));
}

namespace {
// The program's columns by table and name in lower case.
const QHash<QString, const FieldDef*>& programColumns() {
    static const QHash<QString, const FieldDef*> columns = [] {
        QHash<QString, const FieldDef*> c;
        for (const TableDef& t : schema::tables())
            for (const FieldDef& f : t.fields)
                c.insert(t.name.toLower() + QLatin1Char('.') + f.name.toLower(), &f);
        return c;
    }();
    return columns;
}

// A column's name as the program spells it; as given for a column it does not know.
QString spellingOf(const QString& table, const QString& column) {
    const FieldDef* f =
        programColumns().value(table.toLower() + QLatin1Char('.') + column.toLower());
    return f ? f->name : column;
}

QString shapeSql(const QString& table) {
    return QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table);
}

// A table's columns as a select of every column gives them (names, order), read once per
// connection: the shape a row written by the program is filled into, with each column's
// place by its name and its kind.
struct Shape {
    QSqlRecord record;      // every column, null
    QHash<QString, int> at; // by name in lower case
    QList<ValueKind> kinds; // by place
};

const Shape* shapeOf(Database& db, const QString& table) {
    static QHash<QString, Shape> shapes;
    const QString key = db.connectionName() + QChar(0x1f) + table;
    const auto found = shapes.constFind(key);
    if (found != shapes.constEnd())
        return &*found;
    QSqlQuery q = db.select(shapeSql(table));
    Shape shape{q.record(), {}, {}};
    if (shape.record.isEmpty())
        return nullptr;
    const QString prefix = table.toLower() + QLatin1Char('.');
    for (int i = 0; i < shape.record.count(); ++i) {
        shape.record.setNull(i);
        const QString name = shape.record.fieldName(i).toLower();
        shape.at.insert(name, i);
        const FieldDef* f = programColumns().value(prefix + name);
        shape.kinds << (f ? f->kind : ValueKind::Text);
    }
    return &*shapes.insert(key, shape);
}
} // namespace

namespace {
// The tables every day's work writes with a trail: their shapes are learnt at the login.
const QStringList kRoadTables{QStringLiteral("O_Trans_order"), QStringLiteral("O_Trans_detail"),
                              QStringLiteral("P_Task_ticket"), QStringLiteral("p_ticket_goods"),
                              QStringLiteral("Move_order"),    QStringLiteral("Move_ticket")};
} // namespace

QList<Database::Read> shapeReads() {
    QList<Database::Read> reads;
    for (const QString& t : kRoadTables)
        reads.append({shapeSql(t), {}});
    return reads;
}

void learnShapes(Database& db) {
    for (const QString& t : kRoadTables)
        shapeOf(db, t);
}

QVariant RowWatch::asStored(ValueKind kind, const QVariant& v) const {
    if (!v.isValid() || v.isNull())
        return v;
    // the drivers write a null text or date as NULL
    if ((v.metaType().id() == QMetaType::QString && v.toString().isNull()) ||
        (v.metaType().id() == QMetaType::QDateTime && !v.toDateTime().isValid()) ||
        (v.metaType().id() == QMetaType::QDate && !v.toDate().isValid()))
        return QVariant(v.metaType());
    if (kind != ValueKind::Integer && kind != ValueKind::Decimal)
        return v;
    // a number column keeps a number written as text as that number
    bool ok = true;
    const double d = v.toDouble(&ok);
    if (!ok)
        return v;
    if (m_db.settings().isEmbedded())
        return v.metaType().id() == QMetaType::QString ? QVariant(d) : v;
    // a server keeps decimals to four places and whole numbers whole
    if (kind == ValueKind::Integer)
        return QVariant(qlonglong(qRound64(d)));
    return QString::number(d, 'f', 4).toDouble();
}

void RowWatch::wrote(const QStringList& columns, const QVariantList& values,
                     const QStringList& keepIfNull) {
    const Shape* shape = shapeOf(m_db, m_table);
    if (!shape || (!m_before.isEmpty() && m_before.count() != shape->record.count()))
        return; // the table could not be read (or reads otherwise now): finish() reads the row
                // instead
    QSqlRecord row = m_before.isEmpty() ? shape->record : m_before;
    for (int i = 0; i < columns.size() && i < values.size(); ++i) {
        const int at = shape->at.value(columns[i].toLower(), -1);
        if (at < 0)
            return;
        const QVariant& v = values[i];
        if ((!v.isValid() || v.isNull()) && keepIfNull.contains(columns[i], Qt::CaseInsensitive))
            continue;
        row.setValue(at, asStored(shape->kinds[at], v));
    }
    m_after = row;
    m_afterKnown = true;
}

void RowWatch::wroteLines(const QStringList& columns, const QList<QVariantList>& lines) {
    const Shape* shape = shapeOf(m_db, m_linesTable);
    if (!shape)
        return;
    QList<int> places;
    for (const QString& c : columns) {
        const int at = shape->at.value(c.toLower(), -1);
        if (at < 0)
            return;
        places << at;
    }
    const int order = m_linesOrder.isEmpty() ? -1 : shape->at.value(m_linesOrder.toLower(), -1);
    QList<QSqlRecord> out;
    for (const QVariantList& values : lines) {
        QSqlRecord r = shape->record;
        for (int i = 0; i < places.size() && i < values.size(); ++i)
            r.setValue(places[i], asStored(shape->kinds[places[i]], values[i]));
        out << r;
    }
    // in the order the lines are read in
    if (order >= 0)
        std::stable_sort(out.begin(), out.end(), [order](const QSqlRecord& a, const QSqlRecord& b) {
            return a.value(order).toLongLong() < b.value(order).toLongLong();
        });
    m_linesAfter = out;
    m_linesAfterKnown = true;
}

QString RowWatch::storedBefore() const {
    return recordText(m_before, m_linesBefore);
}

QString RowWatch::storedAfter() const {
    return recordText(m_after, m_linesAfter);
}

bool RowWatch::finish(const QString& action, QString* error, bool always) {
    if (!m_afterKnown)
        m_after = readRow(m_db, m_table, m_keyColumn, m_key);
    QList<FieldChange> diff = changes(m_before, m_after);
    // the fields as the program spells them (a server reports them in lower case)
    for (FieldChange& c : diff)
        c.field = spellingOf(m_table, c.field);
    if (!m_linesTable.isEmpty()) {
        if (!m_linesAfterKnown)
            m_linesAfter = readLines();
        const QString before = linesText(m_linesBefore), after = linesText(m_linesAfter);
        if (after != before)
            diff << FieldChange{m_linesTable, before.isEmpty() ? QVariant() : QVariant(before),
                                after.isEmpty() ? QVariant() : QVariant(after)};
    }
    if (diff.isEmpty() && !always)
        return true;
    return write(m_db, m_session, m_table, m_key, action, diff, error);
}

bool recordedWrite(Database& db, const Session& session, Right right, const QString& table,
                   const QString& keyColumn, const std::function<QVariant()>& key,
                   const QString& action, const std::function<bool(QString*)>& write,
                   QString* error) {
    if (!session.allowed(right, error))
        return false;
    Transaction unit(db);
    if (!unit.isActive()) {
        if (error)
            *error = db.lastError();
        return false;
    }
    RowWatch watch(db, session, table, keyColumn, key());
    if (!write(error))
        return false;
    watch.setKey(key());
    return watch.finish(action, error, action == action::Delete) && unit.commit(error);
}

} // namespace freight::audit
