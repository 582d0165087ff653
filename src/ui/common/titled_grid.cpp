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

namespace {
// A column wide enough for its typical content, whole: dates, plates, telephone numbers and
// titles are wider than the window's default width.
int typicalWidth(const QFontMetrics& fm, const QString& field, const QString& title, int width) {
    const QString f = field.toLower();
    QString sample;
    if (f.endsWith(QLatin1String("_date")) || f == QLatin1String("is_date"))
        sample = QStringLiteral("2026-12-13 08:30");
    else if (f == QLatin1String("truck_no"))
        sample = QStringLiteral("京A12345");
    else if (f.endsWith(QLatin1String("_tel")) || f == QLatin1String("tel") || f == QLatin1String("phone") ||
             f == QLatin1String("phong"))
        sample = QStringLiteral("010-65001234");
    const int text = qMax(sample.isEmpty() ? 0 : fm.horizontalAdvance(sample), fm.horizontalAdvance(title));
    return qMax(width, text + 16);
}
} // namespace

void applyTitles(QSqlQueryModel* model, QTableView* grid, const ColumnTitles& titles, int width) {
    const QSqlRecord rec = model->record();
    for (int c = 0; c < rec.count(); ++c) {
        grid->setColumnHidden(c, true);
        grid->setColumnWidth(c, typicalWidth(grid->fontMetrics(), rec.fieldName(c), QString(), width));
    }
    for (int i = 0; i < titles.size(); ++i) {
        const int c = rec.indexOf(titles[i].first);
        if (c < 0)
            continue;
        grid->setColumnHidden(c, false);
        model->setHeaderData(c, Qt::Horizontal, titles[i].second);
        grid->setColumnWidth(c, typicalWidth(grid->fontMetrics(), rec.fieldName(c), titles[i].second, width));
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
