#include "ui/common/titled_grid.h"

#include "print/number_text.h"

#include <QStyledItemDelegate>

#include <QLocale>

#include <QHeaderView>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>

#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/text/decimal.h"

namespace freight {

namespace {

// Numbers right-aligned and money with two decimals, whatever the grid's model.
class NumberDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant v = index.data(Qt::EditRole);
        if (!isNumber(v))
            return;
        option->text = numberText(v, columnField(index.model(), index.column()),
                                  index.model()->headerData(index.column(), Qt::Horizontal).toString());
        option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
};

} // namespace

void showNumbersReadably(QAbstractItemView* view) { view->setItemDelegate(new NumberDelegate(view)); }

QTableView* makeListGrid(const char* objectName, QWidget* parent) {
    auto* g = new QTableView(parent);
    g->setObjectName(QLatin1String(objectName));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setDefaultSectionSize(22);
    showNumbersReadably(g);
    return g;
}

bool loadTitledGrid(Database& db, QSqlQueryModel* model, QTableView* grid, const QString& sql, const QVariantList& binds,
                    const ColumnTitles& titles, int width) {
    QSqlQuery q = db.select(sql, binds, nullptr, false);
    if (!q.isActive())
        return false;
    model->setQuery(std::move(q));
    applyTitles(model, grid, titles, width);
    return true;
}

void applyTitles(QSqlQueryModel* model, QTableView* grid, const ColumnTitles& titles, int width) {
    const QSqlRecord rec = model->record();
    for (int c = 0; c < rec.count(); ++c) {
        grid->setColumnHidden(c, true);
        grid->setColumnWidth(c, width);
    }
    for (int i = 0; i < titles.size(); ++i) {
        const int c = rec.indexOf(titles[i].first);
        if (c < 0)
            continue;
        grid->setColumnHidden(c, false);
        model->setHeaderData(c, Qt::Horizontal, titles[i].second);
        grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(c), i);
    }
}

QModelIndex rowIndex(QTableView* grid, int row) {
    const QHeaderView* h = grid->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!grid->isColumnHidden(logical))
            return grid->model()->index(row, logical);
    }
    return grid->model()->index(row, 0);
}

QString shownValue(const QVariant& v, const QString& field) {
    if (v.isNull())
        return {};
    if (field.endsWith(QLatin1String("_date"), Qt::CaseInsensitive)) {
        const QDateTime dt = Dialect::dateFrom(v);
        return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : v.toString();
    }
    return v.typeId() == QMetaType::Double ? plainDecimal(v.toDouble()) : v.toString();
}

} // namespace freight
