/*
 * Keeps the query text and its bound values so the rows can be read again after every stored edit.
 * An edit reaches setData, which checks that the column's name is in the editable list and hands
 * the row's record, that name and the new value to the writer. On success the rows are read again
 * and written is emitted; on refusal writeFailed carries the writer's reason.
 */
#include "ui/common/editable_query_model.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "core/db/database.h"

namespace freight {

EditableQueryModel::EditableQueryModel(Database& db, QStringList editable, Writer writer,
                                       QObject* parent)
    : QSqlQueryModel(parent), m_db(db), m_editable(std::move(editable)),
      m_writer(std::move(writer)) {}

void EditableQueryModel::open(const QString& sql, const QVariantList& binds) {
    m_sql = sql;
    m_binds = binds;
    requery();
}

void EditableQueryModel::requery() {
    // The model is given the new query only when it ran, so a failed read leaves the rows already
    // shown.
    QSqlQuery q = m_db.select(m_sql, m_binds, nullptr, false);
    if (q.isActive()) {
        setQuery(std::move(q));
        m_db.watchList(this);
    }
}

// The model reads rows in batches, so a value beyond the rows read so far fetches more until it is
// found or none are left.
int EditableQueryModel::rowOf(const QString& field, const QVariant& value) {
    for (int r = 0;; ++r) {
        if (r >= rowCount()) {
            if (!canFetchMore())
                return -1;
            fetchMore();
            // A fetch that brought no new rows ends the search instead of looping for ever.
            if (r >= rowCount())
                return -1;
        }
        if (record(r).value(field) == value)
            return r;
    }
}

Qt::ItemFlags EditableQueryModel::flags(const QModelIndex& i) const {
    Qt::ItemFlags f = QSqlQueryModel::flags(i);
    if (m_editable.contains(record().fieldName(i.column()), Qt::CaseInsensitive))
        f |= Qt::ItemIsEditable;
    return f;
}

bool EditableQueryModel::setData(const QModelIndex& i, const QVariant& value, int role) {
    if (role != Qt::EditRole || !i.isValid() || !(flags(i) & Qt::ItemIsEditable))
        return false;
    m_error.clear();
    // m_error was cleared first, so writeFailed carries only this writer's reason.
    if (!m_writer(record(i.row()), record().fieldName(i.column()), value, &m_error)) {
        emit writeFailed(m_error);
        return false;
    }
    requery();
    // The row and column are those of the edit before the rows were read again.
    emit written(i.row(), i.column());
    return true;
}

} // namespace freight
