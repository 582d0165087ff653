#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>
#include <optional>

#include "core/db/captions.h"
#include "core/db/paged_list.h"

namespace freight {

class Database;

// The parts of a lookup query, one line each; the query that runs is always these five
// lines in this order.
struct FindSql {
    QString select, from, where, orderBy, groupBy;
    QStringList lines() const;
    void clear() { *this = FindSql(); }
};

// A condition on the rows built by our own code (never from typed text), with its values.
struct RowFilter {
    QString where; // e.g. "status <> ?"
    QVariantList binds;
    bool isEmpty() const { return where.isEmpty(); }
};

// One condition a user puts on a lookup's rows: a column compared with a typed value.
struct ResultCondition {
    QString
        connective; // "AND" or "OR": how it joins the conditions before it (not read on the first)
    QString field;  // a column of the result
    QString op;     // LIKE > >= < <= <> =
    QString value;  // as typed
    ColumnKind kind = ColumnKind::Other;
};

// The operators a condition may use, in the order the dialog offers them.
const QStringList& conditionOperators();

// A typed date: "2026-05-04", "2026/5/4", "2026.5.4", "20260504", with or without a time.
// Invalid when the text is none of these.
QDateTime parseTypedDate(const QString& text);

// The conditions as one bound condition over the result's columns: text compared without
// regard to case (包含 as a pattern whose % and _ are wildcards), numbers as numbers, dates
// as dates. Empty for no conditions; nullopt when a value does not fit its column (a number
// or date that does not read as one, 包含 on a number or a date, an unknown operator).
std::optional<RowFilter> conditionsFilter(const Database& db,
                                          const QList<ResultCondition>& conditions);

// The sort of a lookup's grid: a column and its direction. It carries over from one lookup
// to the next where the next result has that column.
struct GridSortPara {
    QString field;
    QString marker; // " DESC " or empty
    // After a click on a column's title: another column sorts up, the same one turns round.
    GridSortPara clicked(const QString& column) const;
};

// The rows a lookup shows: the caller's query with its values, narrowed either by the
// caller's own filter or, once the user sets conditions, by those (the caller's gives way).
class ResultQuery {
public:
    void open(const FindSql& sql, const QVariantList& binds, const RowFilter& callerFilter);
    // False (and the query as it was) when the conditions do not fit their columns.
    bool setConditions(const Database& db, const QList<ResultCondition>& conditions);
    // Reading in pages by a column that tells the rows apart (a table's key); empty: whole.
    void setRowKey(const QString& column) { m_rowKey = column; }
    const QString& rowKey() const { return m_rowKey; }

    const FindSql& parts() const { return m_sql; }
    const QVariantList& baseBinds() const { return m_binds; }
    QString baseSql() const;
    // The filter in force: the caller's or the conditions'.
    const RowFilter& filter() const { return m_callerActive ? m_callerFilter : m_conditions; }

    // The rows with the filter in force, without an order.
    PageStatement list() const;
    // The count of those rows and the sums of the columns named.
    PageStatement totals(const QStringList& summedColumns) const;
    // The distinct values of a column over the whole query (no filter), at most `most`.
    PageStatement distinct(const QString& column, int most) const;
    // The detail rows of one result row: the rows of subSql whose key column holds value.
    static PageStatement detail(const QString& subSql, const QString& keyColumn,
                                const QVariant& value);

    // Whether the result is read a page at a time: a row key among its columns (or the
    // columns not yet known).
    bool keyed(const QSqlRecord& columns) const;
    // The order a sort reads the result in: the sorted column first (its empty values last),
    // then the row key that breaks its ties and lets the rows be read a page at a time.
    QList<OrderKey> orderFor(const GridSortPara& sort, const QSqlRecord& columns) const;
    // Whether the result may be read in a sort: one read in pages is sorted by a column only
    // where that does not make every page sort it whole (an index gives the order, or the
    // rows are few).
    OrderCheck checkSort(Database& db, const GridSortPara& sort, const QSqlRecord& columns) const;
    // The order the result is read in: the sort's where it may be, else (until conditions
    // narrow the result) the order of its key.
    QList<OrderKey> readingOrder(Database& db, const GridSortPara& sort,
                                 const QSqlRecord& columns) const;

private:
    FindSql m_sql;
    QVariantList m_binds;
    RowFilter m_callerFilter;
    bool m_callerActive = false;
    RowFilter m_conditions;
    QString m_rowKey;
};

// The count and sums a totals statement read; nullopt when it could not be read.
struct ResultTotals {
    qint64 rows = 0;
    QVariantList sums; // one a summed column, in the order asked
};
std::optional<ResultTotals> readTotals(Database& db, const ResultQuery& query,
                                       const QStringList& summedColumns);

} // namespace freight
