#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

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

// A list read a page at a time as its grid scrolls, on either engine: each page is its own
// statement, run to its end, continuing after the last row read (keyset paging):
//   SELECT * FROM (<sql>) listed WHERE (<keys> after the last row) ORDER BY <keys> LIMIT n
// so that no statement stays open between pages (an open one keeps SQLite's log from being
// emptied, and PostgreSQL's driver would read a whole result at once). The rows and their
// order are those of <sql> ordered by the keys. The columns are known from the first page's
// statement, without reading any row beyond it.
class PagedListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PagedListModel(QObject* parent = nullptr);

    // Opens the list: the first page is read. sql selects the rows, without ORDER BY; the
    // key columns must be among its columns. False (and the list empty) on a failed read.
    bool open(Database& db, const QString& sql, const QVariantList& binds, const QList<OrderKey>& order,
              QString* error = nullptr);
    // Read whole instead of in pages, still in the order given (for an order whose keys may
    // not tell the rows apart). Takes effect at the next open.
    void setPaged(bool paged) { m_paged = paged; }
    // Reads the list again as it is opened, with as many rows as were read before.
    bool reload(QString* error = nullptr);
    void clear();
    void setPageSize(int rows) { m_pageSize = qMax(1, rows); }
    int pageSize() const { return m_pageSize; }

    // The columns (values empty), and a row read so far.
    QSqlRecord record() const { return m_columns; }
    QSqlRecord record(int row) const { return row >= 0 && row < m_rows.size() ? m_rows.at(row) : m_columns; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;

    // The row whose column holds the value, reading on page by page as far as it (at most
    // limit rows); -1 when it is not among them.
    int rowOf(const QString& column, const QVariant& value, int limit = 20000);

    // How many pages were read, for the benchmark and the tests.
    int pagesRead() const { return m_pages; }

signals:
    // A page after the first could not be read: the list ends short of its real end, and
    // whoever shows it must say so rather than pass it off as complete.
    void pageFailed(const QString& error);

private:
    bool readPage(QList<QSqlRecord>* rows, QString* error);

    Database* m_db = nullptr;
    QString m_sql;
    QVariantList m_binds;
    QList<OrderKey> m_order;
    int m_pageSize = 256;
    QSqlRecord m_columns;
    QList<QSqlRecord> m_rows;
    QHash<int, QVariant> m_titles;
    bool m_atEnd = true;
    bool m_paged = true;
    int m_pages = 0;
};

} // namespace freight
