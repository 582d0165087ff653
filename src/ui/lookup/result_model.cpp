/*
 * Wraps a source model so the grids show it with numbers formatted, their own column titles, one
 * column optionally tinted and an extra totals row after the source rows. The proxy keeps the
 * source's rows one to one; the totals row is virtual and is held in m_totals. rowCount, index,
 * mapToSource, data and flags all use isTotalsRow to tell it apart.
 */
#include "ui/lookup/result_model.h"

#include "core/text/decimal.h"

namespace freight {

QString ResultModel::formatNumber(double v) {
    return plainDecimal(v);
}

// Dropping the totals inside the reset keeps rowCount in step with the new source: a totals row
// left behind would count against rows it was never built for.
void ResultModel::setSourceModel(QAbstractItemModel* source) {
    beginResetModel();
    m_totals.clear();
    QIdentityProxyModel::setSourceModel(source);
    endResetModel();
}

int ResultModel::sourceRowCount() const {
    return sourceModel() ? sourceModel()->rowCount() : 0;
}

// The old totals row is removed before the new one goes in, so views see two separate changes. An
// empty list, or no source model, leaves the model with no totals row.
void ResultModel::setTotals(const QVariantList& values) {
    if (hasTotals()) {
        const int row = sourceRowCount();
        beginRemoveRows({}, row, row);
        m_totals.clear();
        endRemoveRows();
    }
    if (values.isEmpty() || !sourceModel())
        return;
    // the totals row follows the rows read so far; rows read later go in before it
    const int row = sourceRowCount();
    beginInsertRows({}, row, row);
    m_totals = values;
    endInsertRows();
}

void ResultModel::setTint(int column, const QColor& colour) {
    m_tintColumn = column;
    m_tint = colour;
    // Every row, the totals row included, is announced as changed for BackgroundRole only, since
    // only the tint moves. With no rows nothing is emitted.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole});
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // For example, 50 source rows plus totals give 51.
    return sourceRowCount() + (hasTotals() ? 1 : 0);
}

QModelIndex ResultModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || column >= columnCount())
        return {};
    // The totals row has no source row, so its index is made here and never comes from the base
    // class.
    if (hasTotals() && row == sourceRowCount())
        return createIndex(row, column);
    return QIdentityProxyModel::index(row, column, parent);
}

QModelIndex ResultModel::mapToSource(const QModelIndex& proxy) const {
    // An invalid source index for the totals row stops the base class from asking the source for a
    // row it does not have.
    if (isTotalsRow(proxy))
        return {};
    return QIdentityProxyModel::mapToSource(proxy);
}

QVariant ResultModel::data(const QModelIndex& i, int role) const {
    if (!i.isValid())
        return {};
    // The tint is checked before the totals row, so the totals cell in the tinted column is
    // coloured too. The default of -1 matches no column.
    if (role == Qt::BackgroundRole && i.column() == m_tintColumn)
        return m_tint;
    if (isTotalsRow(i)) {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        // A column past the end of the totals list gives an invalid QVariant, which shows as an
        // empty cell.
        const QVariant v = m_totals.value(i.column());
        // In the totals row whole-number sums (LongLong) are formatted as well, while source rows
        // format only doubles.
        if (role == Qt::DisplayRole &&
            (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong))
            return formatNumber(v.toDouble());
        return v;
    }
    const QVariant v = QIdentityProxyModel::data(i, role);
    if (role == Qt::DisplayRole && v.typeId() == QMetaType::Double)
        return formatNumber(v.toDouble());
    return v;
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& i) const {
    if (isTotalsRow(i))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Source rows are never editable through this model, whatever the source allows.
    return QIdentityProxyModel::flags(i) & ~Qt::ItemIsEditable;
}

QVariant ResultModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && m_titles.contains(section))
        return m_titles.value(section);
    return QIdentityProxyModel::headerData(section, o, role);
}

bool ResultModel::setHeaderData(int section, Qt::Orientation o, const QVariant& value, int role) {
    if (o != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole))
        return QIdentityProxyModel::setHeaderData(section, o, value, role);
    // Only horizontal display and edit titles are kept here; headerData prefers them to the
    // source's.
    m_titles.insert(section, value.toString());
    emit headerDataChanged(o, section, section);
    return true;
}

bool ResultModel::canFetchMore(const QModelIndex& parent) const {
    return QIdentityProxyModel::canFetchMore(parent);
}

} // namespace freight
