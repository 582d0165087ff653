/*
 * Gives the windows' list grids their shared behaviour: numbers formatted by a delegate, columns
 * widened to their content after each reload, Ctrl+End reading to the true end of a list read in
 * parts, and columns hidden, titled, ordered and sized from a field-to-title list. makeListGrid
 * bundles the delegate, the widening and Ctrl+End. loadTitledGrid and loadPagedGrid open the model
 * and then call applyTitlesTo, and ContentWidths later widens the widths it set. The filters and
 * helper objects are parented to their grid or view, so they live and die with it.
 */
#include "ui/common/titled_grid.h"

#include "print/number_text.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/paged_list.h"
#include "core/text/decimal.h"
#include "ui/common/prompts.h"

namespace freight {

void NumberDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // EditRole gives the stored value rather than the model's display text.
    const QVariant v = index.data(Qt::EditRole);
    if (!isNumber(v))
        return;
    // numberText gets the column's field name and header title, so the format can depend on the
    // column.
    option->text = numberText(v, columnField(index.model(), index.column()),
                              index.model()->headerData(index.column(), Qt::Horizontal).toString());
    option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
}

void showNumbersReadably(QAbstractItemView* view) {
    // The view becomes the delegate's parent; any delegate set before is replaced.
    view->setItemDelegate(new NumberDelegate(view));
}

namespace {

class ContentWidths : public QObject {
public:
    // Parented to the grid, so it needs no other owner to delete it.
    explicit ContentWidths(QTableView* grid) : QObject(grid), m_grid(grid) {
        grid->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // A grid shown for the first time has its widths adjusted once its loader has filled it.
        if (watched == m_grid && e->type() == QEvent::Show)
            schedule();
        return QObject::eventFilter(watched, e);
    }

private:
    // The widest, in pixels, that widening goes; a column set wider than this keeps its set width.
    static constexpr int kWidest = 280;

    // Follows the grid's current model: after a setModel the old model's signals are dropped, and
    // the new model's resets and layout changes are connected.
    void bind() {
        QAbstractItemModel* m = m_grid->model();
        if (m == m_model)
            return;
        if (m_model)
            disconnect(m_model, nullptr, this, nullptr);
        m_model = m;
        if (m) {
            connect(m, &QAbstractItemModel::modelReset, this, &ContentWidths::schedule);
            connect(m, &QAbstractItemModel::layoutChanged, this, &ContentWidths::schedule);
        }
    }
    // after the loader has set its titles and widths
    void schedule() {
        bind();
        // Several resets in one pass of the event loop lead to a single widening.
        if (m_pending)
            return;
        m_pending = true;
        // The zero timer runs after the current event handling, when the loader has applied its
        // titles and widths.
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            bind();
            widen();
        });
    }
    void widen() {
        // An empty model leaves the set widths as they are.
        if (!m_model || m_model->rowCount() == 0)
            return;
        for (int c = 0; c < m_model->columnCount(); ++c) {
            if (m_grid->isColumnHidden(c))
                continue;
            const int set = m_grid->columnWidth(c);
            m_grid->resizeColumnToContents(c); // the widest of the title and the rows read
            // Example: set 60 with contents 150 gives 150; contents 400 gives 280; set 300 with
            // contents 400 gives 300; contents 40 keeps 60.
            m_grid->setColumnWidth(c, qBound(set, m_grid->columnWidth(c), qMax(set, kWidest)));
        }
    }

    QTableView* m_grid;
    // QPointer turns null if the model is destroyed, so bind and widen never touch a deleted
    // model.
    QPointer<QAbstractItemModel> m_model;
    bool m_pending = false;
};

} // namespace

void followContentWidths(QTableView* grid) {
    new ContentWidths(grid);
}

namespace {
class ReadToEnd : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Only Ctrl+End on a view whose model has more to fetch is handled; every other event
        // passes on unchanged.
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (!view || ke->key() != Qt::Key_End || !(ke->modifiers() & Qt::ControlModifier) ||
            !view->model())
            return false;
        QAbstractItemModel* m = view->model();
        // A list already read to its end needs nothing more.
        if (!m->canFetchMore({}))
            return false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (PagedListModel* paged = pagedSource(m)) {
            // the last page only, read from the end; the rows before it are read when shown
            QString error;
            // A failure goes out through pageFailed, so the message box that reportPageFailures
            // connects can say it.
            if (!paged->readEnd(&error))
                emit paged->pageFailed(error);
        } else {
            // Fetches batch by batch until the model has no more or holds 200,000 rows.
            while (m->canFetchMore({}) && m->rowCount() < 200000)
                m->fetchMore({});
        }
        QApplication::restoreOverrideCursor();
        // The key is never consumed.
        return false; // the grid moves to the last row itself
    }

private:
    // the list under the grid's model, through the models that show it (a totals row, …)
    static PagedListModel* pagedSource(QAbstractItemModel* m) {
        // Unwraps any depth of proxies; the result is null when the bottom model is not a
        // PagedListModel.
        while (auto* proxy = qobject_cast<QAbstractProxyModel*>(m))
            m = proxy->sourceModel();
        return qobject_cast<PagedListModel*>(m);
    }
};
} // namespace

void reportPageFailures(PagedListModel* model, QWidget* owner) {
    // The connection has owner as its context, so it ends when the owner is destroyed.
    QObject::connect(model, &PagedListModel::pageFailed, owner, [owner](const QString& error) {
        ShowPrompt(owner, QStringLiteral("列表没有读完，下面的记录没有显示：%1").arg(error),
                   QStringLiteral("E"));
    });
}

void readToEndOnCtrlEnd(QAbstractItemView* view) {
    view->installEventFilter(new ReadToEnd(view));
}

QTableWidget* makeItemGrid(const char* objectName, const QStringList& titles, QWidget* parent) {
    // Starts with no rows; the window adds them itself.
    auto* t = new QTableWidget(0, int(titles.size()), parent);
    t->setObjectName(QLatin1String(objectName));
    t->setHorizontalHeaderLabels(titles);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

QTableView* makeListGrid(const char* objectName, QWidget* parent) {
    auto* g = new QTableView(parent);
    g->setObjectName(QLatin1String(objectName));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setDefaultSectionSize(22);
    showNumbersReadably(g);
    followContentWidths(g);
    readToEndOnCtrlEnd(g);
    return g;
}

bool loadTitledGrid(Database& db, QSqlQueryModel* model, QTableView* grid, const QString& sql,
                    const QVariantList& binds, const ColumnTitles& titles, int width) {
    // An inactive query means the select failed; the model and grid are then left as they were.
    QSqlQuery q = db.select(sql, binds, nullptr, false);
    if (!q.isActive())
        return false;
    model->setQuery(std::move(q));
    db.watchList(model);
    // Titles need the record of the new query, so they are applied after setQuery.
    applyTitles(model, grid, titles, width);
    return true;
}

namespace {
// A column wide enough for its typical content, whole: dates, plates, telephone numbers and
// titles are wider than the window's default width.
int typicalWidth(const QFontMetrics& fm, const QString& field, const QString& title, int width) {
    // Field names are matched without regard to case.
    const QString f = field.toLower();
    QString sample;
    if (f.endsWith(QLatin1String("_date")) || f == QLatin1String("is_date"))
        sample = QStringLiteral("2026-12-13 08:30");
    else if (f == QLatin1String("truck_no"))
        sample = QStringLiteral("京A12345");
    else if (f.endsWith(QLatin1String("_tel")) || f == QLatin1String("tel") ||
             f == QLatin1String("phone") || f == QLatin1String("phong"))
        sample = QStringLiteral("010-65001234");
    // The title counts too, so a long title is not cut.
    const int text =
        qMax(sample.isEmpty() ? 0 : fm.horizontalAdvance(sample), fm.horizontalAdvance(title));
    // Example: with width 60 and a sample 100 pixels wide, the column gets 116; a field with no
    // sample and a short title keeps 60.
    return qMax(width, text + 16);
}
} // namespace

namespace {
void applyTitlesTo(QAbstractItemModel* model, const QSqlRecord& rec, QTableView* grid,
                   const ColumnTitles& titles, int width);
} // namespace

void applyTitles(QSqlQueryModel* model, QTableView* grid, const ColumnTitles& titles, int width) {
    applyTitlesTo(model, model->record(), grid, titles, width);
}

// Both overloads take the record from their own model type and share applyTitlesTo.
void applyTitles(PagedListModel* model, QTableView* grid, const ColumnTitles& titles, int width) {
    applyTitlesTo(model, model->record(), grid, titles, width);
}

bool loadPagedGrid(Database& db, PagedListModel* model, QTableView* grid, const QString& rows,
                   const QVariantList& binds, const QList<OrderKey>& order,
                   const ColumnTitles& titles, int width) {
    // When open fails the titles are not applied and the grid's columns stay as they were.
    if (!model->open(db, rows, binds, order))
        return false;
    applyTitles(model, grid, titles, width);
    return true;
}

namespace {
void applyTitlesTo(QAbstractItemModel* model, const QSqlRecord& rec, QTableView* grid,
                   const ColumnTitles& titles, int width) {
    for (int c = 0; c < rec.count(); ++c) {
        // Every column is first hidden and sized from its field name; only those named in titles
        // are shown again below.
        grid->setColumnHidden(c, true);
        grid->setColumnWidth(c,
                             typicalWidth(grid->fontMetrics(), rec.fieldName(c), QString(), width));
    }
    for (int i = 0; i < titles.size(); ++i) {
        // A title naming a field the query lacks is skipped.
        const int c = rec.indexOf(titles[i].first);
        if (c < 0)
            continue;
        grid->setColumnHidden(c, false);
        model->setHeaderData(c, Qt::Horizontal, titles[i].second);
        grid->setColumnWidth(
            c, typicalWidth(grid->fontMetrics(), rec.fieldName(c), titles[i].second, width));
        // Moves the column to visual position i, so the columns appear in the order of the titles;
        // for example titles for logical columns 3 then 1 show column 3 first and column 1 second.
        grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(c), i);
    }
}
} // namespace

QModelIndex rowIndex(QTableView* grid, int row) {
    const QHeaderView* h = grid->horizontalHeader();
    // Walks the header in visual order, so a moved column counts where it appears.
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!grid->isColumnHidden(logical))
            return grid->model()->index(row, logical);
    }
    // Falls back to column 0 when every column is hidden.
    return grid->model()->index(row, 0);
}

QString shownValue(const QVariant& v, const QString& field) {
    if (v.isNull())
        return {};
    // Fields ending in _date, in any case, show to the minute; a value Dialect cannot read as a
    // date is shown as it is.
    if (field.endsWith(QLatin1String("_date"), Qt::CaseInsensitive)) {
        const QDateTime dt = Dialect::dateFrom(v);
        return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : v.toString();
    }
    // A double goes through plainDecimal; any other type uses QVariant's own text.
    return v.typeId() == QMetaType::Double ? plainDecimal(v.toDouble()) : v.toString();
}

} // namespace freight
