#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <map>

namespace freight {

class Database;

// One column of a list's order; the last key of an order must be unique (a record's key).
// A nullable column sorts its empty values after the others, in either direction, the same
// on both engines (each would put them elsewhere by itself).
struct OrderKey {
    QString column;
    bool descending = false;
    bool nullable = false;
};

// A statement with its values, as a page of a list runs it.
struct PageStatement {
    QString sql;
    QVariantList binds;
};

// The engine's plan for a statement, one line a step: EXPLAIN QUERY PLAN on SQLite, EXPLAIN
// on PostgreSQL (planned for the values given, as the statement will run). Empty, with the
// reason in *error, when the engine gives none.
QStringList queryPlan(Database& db, const PageStatement& statement, QString* error = nullptr);
// Whether a plan sorts the rows it finds (SQLite's temporary B-tree for the ORDER BY, a Sort
// step on PostgreSQL) instead of reading them in order from an index. A sort of the rows
// that share a first key read in order (SQLite's "RIGHT PART", PostgreSQL's Incremental
// Sort) counts too: a first key shared by many rows makes it as slow.
bool planSorts(const QStringList& plan);

// Whether a list may be read in an order: the engine reads it in that order from an index
// (at any size), or the rows to sort are few enough (at most `most`) that sorting them for
// each page costs little. Otherwise every page would wait on a sort of the whole result.
struct OrderCheck {
    bool allowed = true;
    qint64 rows = -1; // the rows of the list where counted, no further than most + 1
    QString error;    // the list could not be read
};
// The most rows a list sorts for each page where no index gives its order (the query
// dialog's click on a column title): about as long as reading a page from an index.
constexpr int kMostRowsSorted = 20000;
OrderCheck checkOrder(Database& db, const QString& sql, const QVariantList& binds,
                      const QList<OrderKey>& order, int most);

// A list read a page at a time as its grid scrolls, on either engine: each page is its own
// statement, run to its end, continuing after the last row read (keyset paging):
//   SELECT * FROM (<sql>) listed WHERE (<keys>) > (<the last row's>) ORDER BY <keys> LIMIT n
// so that no statement stays open between pages (an open one keeps SQLite's log from being
// emptied, and PostgreSQL's driver would read a whole result at once). On PostgreSQL the
// keys are compared as one row value where they go the same way; on SQLite, which seeks by a
// row value ending in the row number only as far as its first column, key by key ("a = ? AND
// id > ?", then "a > ?"). Either way the engine seeks in an index on the keys and reads on
// from there. A column with empty values is read in two parts (its values, then its empty
// rows), each walkable the same way. The rows and their order are those of <sql> ordered by
// the keys. The columns are known from the first page's statement, without reading any row
// beyond it.
//
// Going to the end (readEnd) counts the rows and reads only the last page, backwards from
// the end. From then on the list has its whole length: the rows between are read when they
// are wanted (shown, printed, looked through), a page at a time, continuing from the rows
// next to them by key, or for a row far from any row read, at its place in the order.
class PagedListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PagedListModel(QObject* parent = nullptr);

    // Opens the list: the first page is read. sql selects the rows, without ORDER BY; the
    // key columns must be among its columns. False (and the list empty) on a failed read.
    bool open(Database& db, const QString& sql, const QVariantList& binds,
              const QList<OrderKey>& order, QString* error = nullptr);
    // Read whole instead of in pages, still in the order given (for an order whose keys may
    // not tell the rows apart). Takes effect at the next open.
    void setPaged(bool paged) { m_paged = paged; }
    // Reads the list again as it is opened, with as many rows as were read before (a list
    // gone to its end goes there again).
    bool reload(QString* error = nullptr);
    void clear();
    void setPageSize(int rows) { m_pageSize = qMax(1, rows); }
    int pageSize() const { return m_pageSize; }

    // Goes to the end of the list: counts its rows and reads its last page, not the rows
    // before it. The list then has its whole length. False (the list as it was) when that
    // cannot be read.
    bool readEnd(QString* error = nullptr);
    // Whether the list has its whole length (gone to its end, or read to it).
    bool lengthKnown() const { return m_total >= 0 || m_atEnd; }

    // The columns (values empty), and a row (read now if it was not yet).
    QSqlRecord record() const { return m_columns; }
    QSqlRecord record(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;

    // The row whose column holds the value, reading on page by page as far as it (at most
    // limit rows); -1 when it is not among them.
    int rowOf(const QString& column, const QVariant& value, int limit = 20000);

    // How many pages were read, for the benchmark and the tests.
    int pagesRead() const { return m_pages; }

    // The statements the next page is read with (the first page's before any row is read),
    // the last page's (readEnd), and those of the page before a row (scrolling up from
    // the end): for checking that each is answered from an index.
    QList<PageStatement> nextPageStatements() const;
    // The statement open() with these rows and order reads first with: to read it ahead.
    PageStatement openingStatement(const QString& sql, const QVariantList& binds,
                                   const QList<OrderKey>& order) const;
    QList<PageStatement> lastPageStatements() const;
    QList<PageStatement> pageBeforeStatements(int row) const;

signals:
    // A page after the first could not be read: the list ends short of its real end, and
    // whoever shows it must say so rather than pass it off as complete.
    void pageFailed(const QString& error);

private:
    using Segment = QList<QSqlRecord>;

    bool readPage(QList<QSqlRecord>* rows, QString* error);
    // Reads the next page from the start on and adds it; false (the list ends there) on a failure.
    bool appendPage(QString* error);
    bool run(const PageStatement& s, QList<QSqlRecord>* rows, QString* error) const;
    // Reads up to limit rows, forwards or backwards, after a row (or from the start).
    bool readFrom(const QSqlRecord* after, bool backward, int limit, QList<QSqlRecord>* rows,
                  QString* error) const;
    // Reads up to limit rows from a place in the order, counted from the start or the end.
    bool readAt(qint64 offset, bool backward, int limit, QList<QSqlRecord>* rows,
                QString* error) const;
    bool countRows(qint64* total, QList<qint64>* parts, QString* error) const;
    // The row as held, or null when it was not read.
    const QSqlRecord* held(int row) const;
    // Reads the page around a row that was not read; false when that fails or finds the
    // list changed (then it is counted and placed again, a moment later).
    bool fill(int row) const;
    void place(int at, const QList<QSqlRecord>& rows) const;
    void fillFailed(const QString& error) const;
    void resync();
    bool sameRow(const QSqlRecord& a, const QSqlRecord& b) const;
    Segment& head() const;
    bool
    keyByKey() const; // the keys after a row compared one by one (SQLite), not as one row value

    Database* m_db = nullptr;
    QString m_sql;
    QVariantList m_binds;
    QList<OrderKey> m_order;
    int m_pageSize = 256;
    QSqlRecord m_columns;
    // The rows read, by the place of each run's first row. Reading from the start keeps
    // one run at 0; after readEnd others are added and joined as the rows between are read.
    mutable std::map<int, Segment> m_segments;
    // The list's length once known from readEnd; -1 while it is read from the start.
    mutable qint64 m_total = -1;
    // The rows of each part of the order (a column with empty values has two), for reading
    // at a place.
    mutable QList<qint64> m_parts;
    mutable bool m_fillFailed = false;
    mutable bool m_resyncPending = false;
    QHash<int, QVariant> m_titles;
    bool m_atEnd = true;
    bool m_paged = true;
    mutable int m_pages = 0;
};

} // namespace freight
