#include "core/db/audit.h"

#include <QDateTime>
#include <QSqlQuery>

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

QSqlRecord readRow(Database& db, const QString& table, const QString& keyColumn, const QVariant& key) {
    if (!key.isValid() || key.isNull())
        return {};
    const QList<QSqlRecord> found = db.rows(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, keyColumn), {key});
    return found.isEmpty() ? QSqlRecord() : found.first();
}

QList<FieldChange> changes(const QSqlRecord& before, const QSqlRecord& after) {
    QList<FieldChange> out;
    const QSqlRecord& shape = after.isEmpty() ? before : after;
    for (int i = 0; i < shape.count(); ++i) {
        const QString f = shape.fieldName(i);
        if (f.compare(QStringLiteral("pass_hash"), Qt::CaseInsensitive) == 0)
            continue; // a password's hash never goes into the trail
        const QVariant b = before.isEmpty() ? QVariant() : before.value(f);
        const QVariant a = after.isEmpty() ? QVariant() : after.value(f);
        if (!same(b, a))
            out << FieldChange{f, b, a};
    }
    return out;
}

QString changesText(const QList<FieldChange>& changes) {
    QStringList lines;
    for (const FieldChange& c : changes)
        lines << QStringLiteral("%1: %2 → %3").arg(c.field, valueText(c.before), valueText(c.after));
    return lines.join(QLatin1Char('\n'));
}

QString storedText(Database& db, const QString& table, const QString& keyColumn, const QVariant& key,
                   const QString& linesTable, const QString& linesOrder) {
    if (!db.settings().isEmbedded() && db.inTransaction())
        db.rows(QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ? FOR UPDATE").arg(keyColumn, table), {key});
    QStringList parts;
    auto add = [&parts](const QSqlRecord& r) {
        QStringList cells;
        for (int i = 0; i < r.count(); ++i)
            cells << valueText(r.value(i));
        parts << cells.join(QChar(0x1f));
    };
    add(readRow(db, table, keyColumn, key));
    if (!linesTable.isEmpty())
        for (const QSqlRecord& r : db.rows(QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY %3")
                                               .arg(linesTable, keyColumn, linesOrder),
                                           {key}))
            add(r);
    return parts.join(QChar(0x1e));
}

bool write(Database& db, const QString& table, const QVariant& key, const QString& action,
           const QList<FieldChange>& changes, QString* error) {
    const Actor& who = db.actor();
    return db.exec(QStringLiteral("INSERT INTO audit_log (log_time, user_id, user_name, station, window_name, table_name, "
                                  "record_key, action, changes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {db.dateValue(QDateTime::currentDateTime()), who.userId,
                    who.login.isEmpty() ? QStringLiteral("(系统)") : who.login,
                    db.settings().station.isEmpty() ? who.station : db.settings().station,
                    db.windowName(), table, valueText(key), action, changesText(changes)},
                   error);
}

RowWatch::RowWatch(Database& db, QString table, QString keyColumn, const QVariant& key)
    : m_db(db), m_table(std::move(table)), m_keyColumn(std::move(keyColumn)), m_key(key) {
    m_before = readRow(m_db, m_table, m_keyColumn, m_key);
}

void RowWatch::watchLines(const QString& table, const QString& ownerColumn, const QStringList& columns) {
    m_linesTable = table;
    m_linesOwner = ownerColumn;
    m_lineColumns = columns;
    m_linesBefore = readLines();
}

QString RowWatch::readLines() const {
    if (m_linesTable.isEmpty() || !m_key.isValid() || m_key.isNull())
        return {};
    QStringList lines;
    const QList<QSqlRecord> found = m_db.rows(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %4")
                                                  .arg(m_lineColumns.join(QStringLiteral(", ")), m_linesTable,
                                                       m_linesOwner, m_lineColumns.first()),
                                              {m_key});
    for (const QSqlRecord& r : found) {
        QStringList cells;
        for (int i = 0; i < r.count(); ++i)
            cells << (r.isNull(i) ? QString() : valueText(r.value(i)));
        lines << cells.join(QLatin1Char('/'));
    }
    return lines.join(QStringLiteral("; "));
}

bool RowWatch::finish(const QString& action, QString* error, bool always) {
    const QSqlRecord after = readRow(m_db, m_table, m_keyColumn, m_key);
    QList<FieldChange> diff = changes(m_before, after);
    // the fields as the program spells them (a server reports them in lower case)
    if (const TableDef* def = schema::findTable(m_table))
        for (FieldChange& c : diff)
            for (const FieldDef& f : def->fields)
                if (f.name.compare(c.field, Qt::CaseInsensitive) == 0)
                    c.field = f.name;
    if (!m_linesTable.isEmpty()) {
        const QString linesAfter = readLines();
        if (linesAfter != m_linesBefore)
            diff << FieldChange{m_linesTable, m_linesBefore.isEmpty() ? QVariant() : QVariant(m_linesBefore),
                                linesAfter.isEmpty() ? QVariant() : QVariant(linesAfter)};
    }
    if (diff.isEmpty() && !always)
        return true;
    return write(m_db, m_table, m_key, action, diff, error);
}

WindowScope::WindowScope(Database& db, const QString& window) : m_db(db), m_before(db.windowName()) {
    m_db.setWindowName(window);
}

WindowScope::~WindowScope() { m_db.setWindowName(m_before); }

bool recordedWrite(Database& db, Right right, const QString& table, const QString& keyColumn,
                   const std::function<QVariant()>& key, const QString& action,
                   const std::function<bool(QString*)>& write, QString* error) {
    if (!db.allowed(right, error))
        return false;
    Transaction unit(db);
    if (!unit.isActive()) {
        if (error)
            *error = db.lastError();
        return false;
    }
    RowWatch watch(db, table, keyColumn, key());
    if (!write(error))
        return false;
    watch.setKey(key());
    return watch.finish(action, error, action == action::Delete) && unit.commit(error);
}

} // namespace freight::audit
