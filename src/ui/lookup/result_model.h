#pragma once

#include <QColor>
#include <QHash>
#include <QIdentityProxyModel>
#include <QVariantList>

namespace freight {

// The rows of a lookup as the grids show them: numbers as "#########0.##", titles of our
// own, an optional totals row after the last row, and an optional tint of one column.
class ResultModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Shows (or with an empty list removes) the totals row. It stays after the last row read:
    // rows read later, as the grid scrolls, go in before it.
    void setTotals(const QVariantList& values);
    bool hasTotals() const { return !m_totals.isEmpty(); }
    int sourceRowCount() const;
    void setTint(int column, const QColor& colour); // column -1: none
    int tintedColumn() const { return m_tintColumn; }

    // "#########0.##": up to two decimals, no trailing zeros.
    static QString formatNumber(double v);

    int rowCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation o, const QVariant& value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    void setSourceModel(QAbstractItemModel* source) override;

private:
    bool isTotalsRow(const QModelIndex& i) const {
        return hasTotals() && i.row() == sourceRowCount();
    }

    QVariantList m_totals;
    QHash<int, QString> m_titles;
    int m_tintColumn = -1;
    QColor m_tint;
};

} // namespace freight
