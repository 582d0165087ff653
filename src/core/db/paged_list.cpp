#include "core/db/paged_list.h"

#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>

#include "core/db/database.h"

namespace freight {

PagedListModel::PagedListModel(QObject* parent) : QAbstractTableModel(parent) {}

bool PagedListModel::open(Database& db, const QString& sql, const QVariantList& binds, const QList<OrderKey>& order,
                          QString* error) {
    beginResetModel();
    m_db = &db;
    m_sql = sql;
    m_binds = binds;
    m_order = order;
    m_rows.clear();
    m_pages = 0;
    m_atEnd = false;
    // the keys go into the statement as names: they must be plain column names
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    for (const OrderKey& k : order)
        if (!plainName.match(k.column).hasMatch()) {
            if (error)
                *error = QStringLiteral("列表的排序列名无效: %1").arg(k.column);
            m_columns = QSqlRecord();
            m_atEnd = true;
            endResetModel();
            return false;
        }
    QList<QSqlRecord> first;
    const bool ok = readPage(&first, error);
    m_rows = first;
    m_atEnd = m_atEnd || !ok || first.size() < m_pageSize;
    endResetModel();
    return ok;
}

bool PagedListModel::reload(QString* error) {
    if (!m_db)
        return false;
    const int had = int(m_rows.size());
    if (!open(*m_db, m_sql, m_binds, m_order, error))
        return false;
    while (rowCount() < had && canFetchMore())
        fetchMore();
    return true;
}

void PagedListModel::clear() {
    beginResetModel();
    m_db = nullptr;
    m_rows.clear();
    m_columns = QSqlRecord();
    m_atEnd = true;
    endResetModel();
}

bool PagedListModel::readPage(QList<QSqlRecord>* rows, QString* error) {
    QString sql = QStringLiteral("SELECT * FROM (%1) listed").arg(m_sql);
    QVariantList binds = m_binds;
    // after the last row read: the rows that come later in the order of the keys
    if (m_paged && !m_rows.isEmpty() && !m_order.isEmpty()) {
        const QSqlRecord& last = m_rows.constLast();
        QStringList alternatives;
        QStringList same; // the keys before this one, equal to the last row's
        QVariantList sameBinds;
        for (const OrderKey& k : m_order) {
            const QVariant v = last.value(k.column);
            const bool empty = k.nullable && v.isNull();
            // an empty value sorts last: nothing comes after it within this key
            if (!empty) {
                QString after = QStringLiteral("%1 %2 ?").arg(k.column, k.descending ? QStringLiteral("<")
                                                                                      : QStringLiteral(">"));
                if (k.nullable)
                    after = QStringLiteral("(%1 OR %2 IS NULL)").arg(after, k.column);
                alternatives << QLatin1Char('(') + QStringList(same + QStringList{after}).join(QStringLiteral(" AND ")) +
                                    QLatin1Char(')');
                binds += sameBinds;
                binds << v;
            }
            if (empty) {
                same << QStringLiteral("%1 IS NULL").arg(k.column);
            } else {
                same << QStringLiteral("%1 = ?").arg(k.column);
                sameBinds << v;
            }
        }
        sql += QStringLiteral(" WHERE ") +
               (alternatives.isEmpty() ? QStringLiteral("1 = 0") : alternatives.join(QStringLiteral(" OR ")));
    }
    if (!m_order.isEmpty()) {
        QStringList keys;
        for (const OrderKey& k : m_order) {
            if (k.nullable)
                keys << QStringLiteral("CASE WHEN %1 IS NULL THEN 1 ELSE 0 END").arg(k.column);
            keys << (k.descending ? k.column + QStringLiteral(" DESC") : k.column);
        }
        sql += QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", "));
        if (m_paged)
            sql += QStringLiteral(" LIMIT %1").arg(m_pageSize);
    }
    // (without keys there is no page to continue from: the list is read whole)
    QSqlQuery q = m_db->select(sql, binds, error);
    if (!q.isActive())
        return false;
    if (m_columns.isEmpty() || m_rows.isEmpty()) {
        m_columns = q.record();
        for (int i = 0; i < m_columns.count(); ++i)
            m_columns.setValue(i, QVariant());
    }
    while (q.next())
        rows->append(q.record());
    q.finish(); // the statement lets go now: nothing stays open between pages
    ++m_pages;
    if (m_order.isEmpty() || !m_paged)
        m_atEnd = true;
    return true;
}

int PagedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int PagedListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns.count(); }

QVariant PagedListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_rows.at(index.row()).value(index.column());
}

QVariant PagedListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // the field under a column, for those that read a column by its field (numbers, sums)
    if (orientation == Qt::Horizontal && role == Qt::UserRole)
        return section >= 0 && section < m_columns.count() ? m_columns.fieldName(section) : QVariant();
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        if (m_titles.contains(section))
            return m_titles.value(section);
        if (section >= 0 && section < m_columns.count())
            return m_columns.fieldName(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool PagedListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_titles.insert(section, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}

int PagedListModel::rowOf(const QString& column, const QVariant& value, int limit) {
    const int c = m_columns.indexOf(column);
    if (c < 0)
        return -1;
    const QString wanted = value.toString();
    for (int r = 0; r < limit; ++r) {
        if (r >= m_rows.size() && canFetchMore())
            fetchMore();
        if (r >= m_rows.size())
            return -1;
        if (m_rows.at(r).value(c).toString() == wanted)
            return r;
    }
    return -1;
}

bool PagedListModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !m_atEnd && m_db; }

void PagedListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    QList<QSqlRecord> more;
    QString error;
    if (!readPage(&more, &error)) {
        m_atEnd = true; // no retry on every scroll: once said, the list stays as read
        emit pageFailed(error);
        return;
    }
    if (more.size() < m_pageSize)
        m_atEnd = true;
    if (more.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + more.size()) - 1);
    m_rows += more;
    endInsertRows();
}

} // namespace freight
