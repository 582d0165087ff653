/*
 * Builds the statements behind a result grid from one caller's query, kept as separate SELECT,
 * FROM, WHERE, ORDER BY and GROUP BY pieces. open() stores that query, its values and the caller's
 * filter. setConditions() turns the user's typed conditions into a filter and marks the caller's
 * filter inactive. list(), totals() and distinct() wrap the stored query in an outer SELECT. The
 * grid's sort order puts the row key after the clicked column, and drops the clicked column when
 * checkOrder does not allow it.
 */
#include "core/db/result_query.h"

#include <QSqlQuery>

#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/sql_text.h"

namespace freight {

// Every piece but groupBy ends with a space; baseSql joins the five pieces with newlines, so an
// empty piece leaves a line holding only that space.
QStringList FindSql::lines() const {
    return {select + QLatin1Char(' '), from + QLatin1Char(' '), where + QLatin1Char(' '),
            orderBy + QLatin1Char(' '), groupBy};
}

// The only operators conditionsFilter lets into a statement; one condition with any other operator
// rejects the whole list.
const QStringList& conditionOperators() {
    static const QStringList ops = {
        QStringLiteral("LIKE"), QStringLiteral(">"),  QStringLiteral(">="), QStringLiteral("<"),
        QStringLiteral("<="),   QStringLiteral("<>"), QStringLiteral("=")};
    return ops;
}

// The dialect's own parse is tried first, then four date-only forms, each taken at midnight; text
// that fits none gives an invalid QDateTime.
QDateTime parseTypedDate(const QString& text) {
    const QString t = text.trimmed();
    QDateTime dt = Dialect::dateFrom(t);
    if (dt.isValid())
        return dt;
    for (const char* f : {"yyyy/M/d", "yyyy-M-d", "yyyy.M.d", "yyyyMMdd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    return {};
}

// Example: "name LIKE ab", then "OR qty > 5" gives "UPPER(CAST(<name> AS TEXT)) LIKE ? ESCAPE '\'
// OR <qty> > ?" with binds likePattern("AB") and 5.0; an empty list gives an empty where.
std::optional<RowFilter> conditionsFilter(const Database& db,
                                          const QList<ResultCondition>& conditions) {
    // The operator is the one piece of a condition written into the statement: only ours.
    // A typed value is always a value.
    RowFilter out;
    QStringList parts;
    for (const ResultCondition& c : conditions) {
        if (!conditionOperators().contains(c.op))
            return std::nullopt;
        const bool like = c.op == QLatin1String("LIKE");
        const QString column = Dialect::quoteIdentifier(c.field);
        QString expr;
        if (c.kind == ColumnKind::Text || c.kind == ColumnKind::Other) {
            // compared in upper case, as the dialog shows the value; 包含's % and _ are the
            // wildcards the user may type
            if (like) {
                expr = QStringLiteral("UPPER(CAST(%1 AS TEXT)) LIKE ? ESCAPE '\\'").arg(column);
                out.binds << likePattern(c.value.toUpper());
            } else {
                expr = QStringLiteral("UPPER(CAST(%1 AS TEXT)) %2 ?").arg(column, c.op);
                out.binds << c.value.toUpper();
            }
        } else if (c.kind == ColumnKind::DateTime) {
            const QDateTime dt = parseTypedDate(c.value);
            // A date that cannot be read, or LIKE on a date column, rejects every condition, not
            // just this one.
            if (!dt.isValid() || like)
                return std::nullopt;
            expr = QStringLiteral("%1 %2 ?").arg(column, c.op);
            out.binds << db.dateValue(dt);
        } else {
            bool ok = false;
            const double n = c.value.toDouble(&ok);
            if (!ok || like)
                return std::nullopt;
            expr = QStringLiteral("%1 %2 ?").arg(column, c.op);
            out.binds << n;
        }
        // The first condition's connective is never used, and any connective other than "OR" joins
        // as AND.
        if (!parts.isEmpty())
            parts << (c.connective == QLatin1String("OR") ? QStringLiteral("OR")
                                                          : QStringLiteral("AND"));
        parts << expr;
    }
    out.where = parts.join(QLatin1Char(' '));
    return out;
}

void ResultQuery::open(const FindSql& sql, const QVariantList& binds,
                       const RowFilter& callerFilter) {
    m_sql = sql;
    m_binds = binds;
    m_callerFilter = callerFilter;
    // An empty caller filter counts as no filter at all.
    m_callerActive = !callerFilter.isEmpty();
}

bool ResultQuery::setConditions(const Database& db, const QList<ResultCondition>& conditions) {
    const std::optional<RowFilter> f = conditionsFilter(db, conditions);
    if (!f)
        return false;
    m_conditions = *f;
    m_callerActive = false; // the caller's filter gives way to the user's own
    return true;
}

QString ResultQuery::baseSql() const {
    return m_sql.lines().join(QLatin1Char('\n'));
}

namespace {
// The base query with a filter: its own WHERE outside the caller's query, which may group.
PageStatement filtered(const QString& columns, const ResultQuery& q) {
    // The base query's values come before the filter's because the filter's placeholders follow
    // the subquery's in the text.
    PageStatement s{QStringLiteral("SELECT %1 FROM (\n%2\n) q").arg(columns, q.baseSql()),
                    q.baseBinds()};
    if (!q.filter().isEmpty()) {
        s.sql += QStringLiteral(" WHERE ") + q.filter().where;
        s.binds += q.filter().binds;
    }
    return s;
}
} // namespace

PageStatement ResultQuery::list() const {
    return filtered(QStringLiteral("*"), *this);
}

PageStatement ResultQuery::totals(const QStringList& summedColumns) const {
    QStringList cols{QStringLiteral("COUNT(*)")};
    for (const QString& c : summedColumns)
        cols << QStringLiteral("SUM(%1)").arg(Dialect::quoteIdentifier(c));
    return filtered(cols.join(QStringLiteral(", ")), *this);
}

// Neither the caller's filter nor the user's conditions apply here: only the base query and its
// values.
PageStatement ResultQuery::distinct(const QString& column, int most) const {
    // a list to pick from stays short enough to pick from: a key column of a big result
    // would otherwise bring every row into it
    return {QStringLiteral("SELECT DISTINCT %1 FROM (%2) v LIMIT %3")
                .arg(Dialect::quoteIdentifier(column), baseSql())
                .arg(most),
            m_binds};
}

PageStatement ResultQuery::detail(const QString& subSql, const QString& keyColumn,
                                  const QVariant& value) {
    // Only the key value is bound, so subSql must carry no placeholders of its own.
    return {QStringLiteral("SELECT * FROM (%1) d WHERE %2 = ?")
                .arg(subSql, Dialect::quoteIdentifier(keyColumn)),
            {value}};
}

bool ResultQuery::keyed(const QSqlRecord& columns) const {
    // With no column information the key is assumed present; otherwise it must be one of the
    // columns.
    return !m_rowKey.isEmpty() && (columns.isEmpty() || columns.indexOf(m_rowKey) >= 0);
}

// Example: key "id", sort "qty" with " DESC " gives qty descending, then id descending. Clicking
// "id" gives id alone, descending by the marker. With no sort field, id is ascending.
QList<OrderKey> ResultQuery::orderFor(const GridSortPara& sort, const QSqlRecord& columns) const {
    // Without a key the result is read whole, in the clicked column's order alone.
    const bool descending = !sort.marker.isEmpty();
    const bool byKey = sort.field.compare(m_rowKey, Qt::CaseInsensitive) == 0;
    QList<OrderKey> order;
    if (!sort.field.isEmpty() && columns.indexOf(sort.field) >= 0 && !byKey)
        order << OrderKey{sort.field, descending, true};
    if (keyed(columns))
        order << OrderKey{m_rowKey, !order.isEmpty() ? descending : byKey && descending};
    return order;
}

OrderCheck ResultQuery::checkSort(Database& db, const GridSortPara& sort,
                                  const QSqlRecord& columns) const {
    const QList<OrderKey> order = orderFor(sort, columns);
    // With fewer than two keys, the order is the key alone or nothing, and there is nothing to
    // check.
    if (!keyed(columns) || order.size() < 2)
        return {}; // the key's own order, or a result read whole
    const PageStatement s = list();
    return checkOrder(db, s.sql, s.binds, order, kMostRowsSorted);
}

QList<OrderKey> ResultQuery::readingOrder(Database& db, const GridSortPara& sort,
                                          const QSqlRecord& columns) const {
    QList<OrderKey> order = orderFor(sort, columns);
    if (!checkSort(db, sort, columns).allowed)
        order.removeFirst();
    return order;
}

GridSortPara GridSortPara::clicked(const QString& column) const {
    // A new column starts ascending; clicking the same column again toggles between " DESC " and
    // ascending.
    if (column != field)
        return {column, QString()};
    return {field, marker.isEmpty() ? QStringLiteral(" DESC ") : QString()};
}

std::optional<ResultTotals> readTotals(Database& db, const ResultQuery& query,
                                       const QStringList& summedColumns) {
    const PageStatement s = query.totals(summedColumns);
    QSqlQuery q = db.select(s.sql, s.binds);
    // An empty answer gives no totals; otherwise column 0 is the row count and the sums follow in
    // summedColumns' order.
    if (!q.next())
        return std::nullopt;
    ResultTotals t;
    t.rows = q.value(0).toLongLong();
    for (int i = 0; i < summedColumns.size(); ++i)
        t.sums << q.value(i + 1);
    return t;
}

} // namespace freight
