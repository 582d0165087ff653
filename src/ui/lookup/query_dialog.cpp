/*
 * Shows a lookup result in a modal dialog: a paged grid under the condition bar, an optional grid
 * of child rows for the current row, and buttons to confirm, cancel, print or export. The caller
 * opens the result with openResult, may call setDetail and setColumnCaptions, and calls prepare
 * before showing the dialog. Afterwards it reads currentRowValues, resultRecord and isConfirmed.
 * Conditions typed in the bar reach m_query, which the bar also reads, and each change goes
 * through reapplyConditions and requery into the paged source model. The chosen sort is kept in
 * the session, so it carries over to the next lookup.
 */
#include "ui/lookup/query_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/reports/xlsx_export.h"
#include "print/document_printer.h"
#include "ui/common/grid_export.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/lookup/result_model.h"

namespace freight {

namespace {
// The warning reapplyConditions shows when the conditions are refused or the filtered query fails.
const char* kRejected = "语法错误，请检查字段类型/运算符/条件，是否匹配或日期格式是否正确";
} // namespace

Tfrm_find::Tfrm_find(Database& db, UiSession& session, QWidget* parent)
    : Tfrm_moxNeoForm(parent), m_db(db), m_session(session) {
    setObjectName(QStringLiteral("frm_find"));
    setModal(true);
    buildUi();
}

Tfrm_find::~Tfrm_find() = default;

void Tfrm_find::buildUi() {
    QWidget* panel = background();
    // The bar is given m_query by reference, so it reads the live query.
    m_bar = new ConditionBar(m_db, m_query, panel);
    // The totals box belongs to the bar, but its toggling is handled here, by setTotalsShown.
    m_sum = m_bar->totalsBox();

    m_grid = new QTableView(panel);
    readToEndOnCtrlEnd(m_grid);
    showNumbersReadably(m_grid);
    followContentWidths(m_grid);
    m_grid->setObjectName(QStringLiteral("dbg_Main"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAccessibleName(QStringLiteral("查询结果"));
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_detailGrid = new QTableView(panel);
    showNumbersReadably(m_detailGrid);
    followContentWidths(m_detailGrid);
    m_detailGrid->setObjectName(QStringLiteral("dbg_detail"));
    m_detailGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_detailGrid->setAccessibleName(QStringLiteral("明细"));
    m_detailGrid->setMaximumHeight(170);
    m_detailGrid->hide();

    m_ok = new QPushButton(QStringLiteral("&S确认退出"), panel);
    m_ok->setObjectName(QStringLiteral("x_yesquit_button"));
    m_cancelButton = new QPushButton(QStringLiteral("&X取消退出"), panel);
    m_cancelButton->setObjectName(QStringLiteral("x_cancelquit_button"));
    m_print = new QPushButton(QStringLiteral("&P打印"), panel);
    m_print->setObjectName(QStringLiteral("Btn_Print"));
    m_excel = new QPushButton(QStringLiteral("Excel"), panel);
    m_excel->setObjectName(QStringLiteral("x_print_BitBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {m_ok, m_cancelButton, m_print, m_excel}) {
        // Without auto-default, a focused button does not take Enter, so Enter reaches the grid
        // filter and the value box.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto* top = new QVBoxLayout(panel);
    top->setContentsMargins(8, 6, 8, 6);
    top->setSpacing(6);
    top->addWidget(m_bar);
    top->addSpacing(4); // the result grid sits 10 pixels below the condition list
    top->addWidget(m_grid, 1);
    top->addWidget(m_detailGrid);
    top->addLayout(buttons);

    connect(m_bar, &ConditionBar::addRequested, this, &Tfrm_find::AddCondition);
    connect(m_bar, &ConditionBar::removeRequested, this, &Tfrm_find::RemoveCondition);
    connect(m_bar, &ConditionBar::gridWanted, m_grid, qOverload<>(&QWidget::setFocus));
    connect(m_bar, &ConditionBar::valueErased, this, &Tfrm_find::locateWhileTyping);
    connect(m_sum, &QCheckBox::toggled, this, &Tfrm_find::setTotalsShown);
    connect(m_ok, &QPushButton::clicked, this, &Tfrm_find::confirm);
    connect(m_cancelButton, &QPushButton::clicked, this, &Tfrm_find::cancel);
    connect(m_print, &QPushButton::clicked, this, &Tfrm_find::print);
    connect(m_excel, &QPushButton::clicked, this, &Tfrm_find::exportToExcel);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &Tfrm_find::sortByColumn);
    connect(m_grid, &QTableView::clicked, this, &Tfrm_find::refreshDetail);
    for (QTableView* g : {m_grid, m_detailGrid}) {
        // A double-click on an empty result cancels rather than confirming a row that does not
        // exist.
        connect(g, &QTableView::doubleClicked, this, [this] {
            if (resultRowsUpTo(1) == 0)
                cancel();
            else
                confirm();
        });
        // Enter, F2 and key release on the grids are handled in eventFilter.
        g->installEventFilter(this);
    }

    // The paged model reads the query and the ResultModel over it carries captions, tint and
    // totals for the grid; the detail grid has its own pair of models.
    m_source = new PagedListModel(this);
    reportPageFailures(m_source, this);
    m_result = new ResultModel(this);
    m_result->setSourceModel(m_source);
    m_grid->setModel(m_result);
    m_detailSource = new QSqlQueryModel(this);
    m_detail = new ResultModel(this);
    m_detail->setSourceModel(m_detailSource);
    m_detailGrid->setModel(m_detail);
    resize(900, 600);
}

bool Tfrm_find::openResult(const FindSql& sql, const QVariantList& binds,
                           const RowFilter& callerFilter, QString* error) {
    m_query.open(sql, binds, callerFilter);
    // The first requery runs before the new columns are known, since requery reads them from the
    // source. Once the result is open, the stored sort is checked against the real columns and the
    // rows are read again in that order.
    if (!requery(error))
        return false;
    // the sort of the last lookup applies when this result has that column
    if (!m_session.lookupSort().field.isEmpty() &&
        m_source->record().indexOf(m_session.lookupSort().field) >= 0)
        requery(nullptr);
    // Captions start as field names with every column visible; setColumnCaptions may replace them.
    m_columns.clear();
    const QSqlRecord rec = m_source->record();
    for (int i = 0; i < rec.count(); ++i)
        m_columns << GridColumnInfo{rec.fieldName(i), rec.fieldName(i), true,
                                    columnKind(rec.fieldName(i), rec.field(i).metaType())};
    layoutColumns();
    return true;
}

bool Tfrm_find::requery(QString* error) {
    const PageStatement list = m_query.list();
    const QSqlRecord columns = m_source->record();
    // The columns read here are those of the result already open, before this query replaces it.
    m_source->setPaged(m_query.keyed(columns));
    QString err;
    if (!m_source->open(m_db, list.sql, list.binds,
                        m_query.readingOrder(m_db, m_session.lookupSort(), columns), &err)) {
        if (error)
            *error = err;
        return false;
    }
    // When totals are on, they are read again for the new rows.
    if (m_sum && m_sum->isChecked())
        setTotalsShown(true);
    // Row 0 becomes current, so currentRowValues and refreshDetail have a row to work on; a
    // single-row lookup is taken from it.
    if (m_result->rowCount() > 0)
        m_grid->setCurrentIndex(m_result->index(0, 0));
    return true;
}

void Tfrm_find::setDetail(const QString& subSql, const QString& primaryKey,
                          const QString& subTitles) {
    m_subSql = subSql;
    m_primaryKey = primaryKey;
    m_subTitles = subTitles;
    // Without a child statement there is no menu, and the detail grid stays hidden as built.
    if (m_subSql.trimmed().isEmpty()) {
        m_grid->setContextMenuPolicy(Qt::NoContextMenu);
        return;
    }
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* show = new QAction(QStringLiteral("子表显示"), m_grid);
    auto* hide = new QAction(QStringLiteral("子表不显示"), m_grid);
    connect(show, &QAction::triggered, m_detailGrid, &QWidget::show);
    connect(hide, &QAction::triggered, m_detailGrid, &QWidget::hide);
    m_grid->addActions({show, hide});
    refreshDetail();
    // The detail grid starts shown only when the current row has child rows.
    m_detailGrid->setVisible(m_detail->rowCount() > 0);
}

void Tfrm_find::setColumnCaptions(const QString& names) {
    if (names.isEmpty())
        return;
    QString text = names;
    // A trailing '|' is added so split always leaves one spare piece: "编号|名称" gives three pieces,
    // the last empty. An empty piece, at the end or as in "A||C", keeps the field name.
    if (!text.endsWith(QLatin1Char('|')))
        text += QLatin1Char('|');
    const QStringList pieces = text.split(QLatin1Char('|'));
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString piece = pieces.value(i);
        m_columns[i].caption = piece.isEmpty() ? m_columns[i].field : piece;
        m_columns[i].visible = true;
    }
    layoutColumns();
}

void Tfrm_find::prepare() {
    // Every column is shown again, even one hidden before.
    for (GridColumnInfo& c : m_columns)
        c.visible = true;
    m_bar->setFields(m_columns);
    m_grid->setFocus();
    if (!m_subSql.trimmed().isEmpty())
        m_detailGrid->setVisible(m_detail->rowCount() > 0);
    layoutColumns();
}

bool Tfrm_find::AddCondition() {
    // Totals are switched off before the conditions change the rows.
    m_sum->setChecked(false);
    if (m_bar->currentField() < 0)
        return false;
    if (!m_bar->checkOperator())
        return false;
    // In 单项 mode the new condition replaces those in force, even when its value turns out empty.
    if (m_bar->replacesConditions())
        m_bar->clearConditions();
    const QString value = m_bar->takeValue();
    // An empty value adds nothing but still requeries, so in 单项 mode it clears every condition and
    // shows all rows.
    if (value.isEmpty()) {
        reapplyConditions();
        return true;
    }
    m_bar->appendCondition(value);
    reapplyConditions();
    // Removing is offered only while the result has a row; AddCondition returns true whether or
    // not reapplyConditions accepted the conditions.
    m_bar->setRemoveEnabled(resultRowsUpTo(1) > 0);
    m_bar->restoreValue(value);
    return true;
}

void Tfrm_find::RemoveCondition() {
    // When nothing is selected for removal, no requery runs.
    if (!m_bar->removeSelected())
        return;
    reapplyConditions();
    // An empty result re-enables adding, so the user can type a different condition.
    if (resultRowsUpTo(1) == 0)
        m_bar->setAddEnabled(true);
    if (m_bar->conditionCount() == 0)
        m_bar->setRemoveEnabled(false);
}

QStringList Tfrm_find::conditionTexts() const {
    return m_bar->conditionTexts();
}

QStringList Tfrm_find::filterTexts() const {
    return m_bar->filterTexts();
}

bool Tfrm_find::reapplyConditions() {
    // A condition that does not fit its column, or a filter the engine refuses, leaves the
    // rows as they were
    const ResultQuery previous = m_query;
    QString err;
    // A refusal by setConditions or a failing requery puts back the whole query copied above. The
    // source is then reopened with it, so the previous rows return.
    if (!m_query.setConditions(m_db, m_bar->conditions()) || !requery(&err)) {
        m_query = previous;
        requery(nullptr);
        PromptSeam::current().show(Prompt{PromptKind::Warning, QStringLiteral("查询模板"),
                                          QString::fromUtf8(kRejected), this});
        return false;
    }
    layoutColumns();
    refreshDetail();
    return true;
}

QString Tfrm_find::currentFilterText() const {
    return m_bar->filterText();
}

void Tfrm_find::layoutColumns() {
    // Bound by both lists, so columns the model has beyond m_columns keep their headers and
    // widths.
    for (int i = 0; i < m_columns.size() && i < m_result->columnCount(); ++i) {
        m_result->setHeaderData(i, Qt::Horizontal, m_columns[i].caption);
        m_grid->setColumnHidden(i, !m_columns[i].visible);
        m_grid->setColumnWidth(i, 90);
    }
    // Widths were just reset to 90. The first toggle undoes compact, making column 2 180, and the
    // second compacts again, making columns 2 and 7 both 45, so the tint and narrow columns
    // survive.
    if (m_compact)
        toggleCompact(), toggleCompact(); // keep the compact widths after a re-layout
}

void Tfrm_find::refreshDetail() {
    // No child statement, no key or no current row leaves the detail rows as they were.
    if (m_subSql.trimmed().isEmpty() || m_primaryKey.isEmpty() || resultRowsUpTo(1) == 0)
        return;
    const int keyColumn = m_source->record().indexOf(m_primaryKey);
    if (keyColumn < 0)
        return;
    const PageStatement detail =
        ResultQuery::detail(m_subSql, m_primaryKey, currentRowValues().value(keyColumn));
    // A failed query also leaves the previous child rows in place.
    QSqlQuery q = m_db.select(detail.sql, detail.binds, nullptr, false);
    if (!q.isActive())
        return;
    m_detailSource->setQuery(std::move(q));
    m_db.watchList(m_detailSource);
    if (!m_subTitles.isEmpty()) {
        // Uses the same '|' captions as setColumnCaptions, but an empty piece keeps the model's
        // own header.
        const QStringList pieces = (m_subTitles + QLatin1Char('|')).split(QLatin1Char('|'));
        for (int i = 0; i < m_detail->columnCount(); ++i)
            if (!pieces.value(i).isEmpty())
                m_detail->setHeaderData(i, Qt::Horizontal, pieces.value(i));
    }
    if (m_detail->rowCount() > 0)
        m_detailGrid->setCurrentIndex(m_detail->index(0, 0));
}

int Tfrm_find::resultRowCount() const {
    // Reads every page of the result; resultRowsUpTo tests for rows without reading them all.
    while (m_source->canFetchMore())
        m_source->fetchMore();
    return m_source->rowCount();
}

int Tfrm_find::resultRowsUpTo(int limit) const {
    // Fetches only until limit rows are in: with 500 rows and limit 2 it returns 2 without reading
    // the rest.
    while (m_source->rowCount() < limit && m_source->canFetchMore())
        m_source->fetchMore();
    return qMin(m_source->rowCount(), limit);
}

int Tfrm_find::fieldCount() const {
    return m_source->record().count();
}

QSqlRecord Tfrm_find::resultRecord() const {
    return m_source->record();
}

QString Tfrm_find::fieldName(int column) const {
    return m_source->record().fieldName(column);
}

QVariantList Tfrm_find::currentRowValues() const {
    QVariantList values;
    const int n = fieldCount();
    const QModelIndex current = m_grid->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // The grid row is used as a source row. A grid row beyond the source's rows, or no current
    // row, gives a list of invalid values that is still fieldCount long.
    const bool valid = row >= 0 && row < m_source->rowCount();
    const QSqlRecord rec = valid ? m_source->record(row) : QSqlRecord();
    for (int c = 0; c < n; ++c)
        values << (valid ? rec.value(c) : QVariant());
    return values;
}

void Tfrm_find::sortByColumn(int column) {
    if (column < 0 || column >= fieldCount())
        return;
    const QString field = fieldName(column);
    // clicked works out the sort that a click on this field asks for, from the sort in force;
    // nothing changes until checkSort allows it.
    const GridSortPara wanted = m_session.lookupSort().clicked(field);
    if (const OrderCheck c = m_query.checkSort(m_db, wanted, m_source->record()); !c.allowed) {
        // the sort stays as it was; the user is told why (counting every row of a big result
        // would cost the time the refusal saves)
        const QString caption = column < m_columns.size() ? m_columns[column].caption : field;
        PromptSeam::current().show(
            Prompt{PromptKind::Warning, QStringLiteral("排序"),
                   c.error.isEmpty()
                       ? QStringLiteral(
                             "查询结果超过 %1 行。按“%2”排序要先加条件，把结果缩小到 %1 行以内。")
                             .arg(kMostRowsSorted)
                             .arg(caption)
                       : c.error,
                   this});
        return;
    }
    // Stored in the session, so the next lookup with this column reads its rows in the same order.
    GridSortPara& s = m_session.lookupSort();
    s = wanted;
    requery(nullptr);
    m_grid->horizontalHeader()->setSortIndicatorShown(true);
    // An empty marker means ascending, anything else descending.
    m_grid->horizontalHeader()->setSortIndicator(column, s.marker.isEmpty() ? Qt::AscendingOrder
                                                                            : Qt::DescendingOrder);
    layoutColumns();
}

void Tfrm_find::toggleCompact() {
    // With six columns or fewer there is nothing to compact.
    if (m_result->columnCount() <= 6)
        return;
    // The tint on column 2 marks the compact state.
    const bool tinted = m_result->tintedColumn() == 2;
    if (!tinted) {
        // Column 2 becomes half of column 1 and, with more than seven columns, column 7 half of
        // column 6.
        m_grid->setColumnWidth(2, m_grid->columnWidth(1) / 2);
        if (m_result->columnCount() > 7)
            m_grid->setColumnWidth(7, m_grid->columnWidth(6) / 2);
        m_result->setTint(2, QColor(0xFF, 0xF4, 0xE6)); // $E6F4FF
        m_compact = true;
    } else {
        m_grid->setColumnWidth(2, m_grid->columnWidth(1) * 2);
        if (m_result->columnCount() > 7)
            m_grid->setColumnWidth(7, m_grid->columnWidth(6) / 2);
        m_result->setTint(-1, QColor());
        m_compact = false;
    }
}

void Tfrm_find::setTotalsShown(bool shown) {
    if (!shown) {
        m_result->setTotals({});
        layoutColumns();
        return;
    }
    // the count and sums of the rows the result holds now: the whole numbers summed
    const QSqlRecord rec = m_source->record();
    QStringList summed;
    QList<int> summedAt;
    // Column 0 is never summed, since it carries the row count label. The comma puts both appends
    // under the if, so names and positions stay paired.
    for (int i = 1; i < rec.count(); ++i)
        if (i < m_columns.size() && m_columns[i].kind == ColumnKind::Integer)
            summed << rec.fieldName(i), summedAt << i;
    const std::optional<ResultTotals> t = readTotals(m_db, m_query, summed);
    // When the totals cannot be read, any totals shown before stay.
    if (!t)
        return;
    QVariantList totals;
    totals << QStringLiteral("合计:%1").arg(t->rows);
    for (int i = 1; i < rec.count(); ++i) {
        // Example: columns code, qty (Integer) and name give summedAt [1] and totals "合计:N", the
        // qty sum, " ".
        const int at = int(summedAt.indexOf(i));
        totals << (at >= 0 ? t->sums.value(at) : QVariant(QStringLiteral(" ")));
    }
    m_result->setTotals(totals);
    layoutColumns();
}

void Tfrm_find::confirm() {
    if (m_sum->isChecked()) {
        m_sum->setChecked(false); // the first press only takes the totals row away
        return;
    }
    m_bar->focusValue();
    m_confirmed = true;
    done(QDialog::Accepted);
}

void Tfrm_find::cancel() {
    m_confirmed = false;
    m_bar->focusValue();
    done(QDialog::Rejected);
}

void Tfrm_find::reject() {
    // Escape goes through reject, so it clears m_confirmed just as the cancel button does.
    cancel();
}

void Tfrm_find::closeEvent(QCloseEvent* e) {
    // Unchecking here keeps the totals row from showing if this dialog is shown again.
    m_sum->setChecked(false);
    Tfrm_moxNeoForm::closeEvent(e);
}

void Tfrm_find::print() {
    print::PrintedGrid g = print::gridFromView(m_grid);
    g.before = windowTitle();
    // what the rows printed are: the conditions in force (the totals row comes with the rows)
    const QStringList conditions = conditionTexts();
    // With no conditions the line reads 全部; several conditions are joined by an ideographic space.
    g.about << QStringLiteral("查询条件：%1")
                   .arg(conditions.isEmpty() ? QStringLiteral("全部")
                                             : conditions.join(QStringLiteral("　")));
    g.after = QStringLiteral("操作员:") + m_session.operatorName() +
              QStringLiteral("            输出日期") +
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // a wide result reads better across the page
    print::printGrid(g, windowTitle(), this, PromptSeam::current().printTarget(windowTitle()), 2.0,
                     print::progressDialog(this, windowTitle()), g.headers.size() > 8);
}

void Tfrm_find::exportToExcel() {
    if (!PromptSeam::current().show(Prompt{PromptKind::Question, QStringLiteral("输出报表"),
                                           QStringLiteral("向EXCEL输出吗"), this,
                                           PromptButtons::OkCancel}))
        return;
    // Only a Failed outcome is reported; any other outcome shows nothing.
    QString err;
    // no spreadsheet application is started here: the reason is the file's, and it is said
    if (exportGridToXlsx(m_grid, windowTitle(), sheetName(windowTitle()), this, &err) ==
        ExportOutcome::Failed)
        PromptSeam::current().show(
            Prompt{PromptKind::Warning, QStringLiteral("加栽EXCEl"), err, this});
}

void Tfrm_find::locateWhileTyping() {
    const int f = m_bar->currentField();
    // Date fields are not searched as the user types.
    if (f < 0 || m_bar->fieldKind(f) == ColumnKind::DateTime)
        return;
    // Each step asks for one more row than r, so the loop ends as soon as the result has no row r.
    // An empty text matches row 0.
    const QString text = m_bar->valueText();
    // rows are read on only as far as the first that matches
    for (int r = 0; r < resultRowsUpTo(r + 1); ++r) {
        // The bar's field index is used as the source column, since both come from the same record
        // in openResult. The match is a case-sensitive prefix.
        if (m_source->record(r).value(f).toString().startsWith(text)) {
            m_grid->setCurrentIndex(m_result->index(r, 0));
            return;
        }
    }
}

void Tfrm_find::showEvent(QShowEvent* e) {
    Tfrm_moxNeoForm::showEvent(e);
    if (QScreen* s = screen()) {
        const QRect g = s->geometry();
        // The dialog moves only when its width differs from the screen's width less 16. On a 1920
        // by 1080 screen it goes to 8,73 with a size of 1904 by 1001.
        if (g.width() - 16 != width())
            setGeometry(8, 73, g.width() - 16, g.height() - 73 - 6);
    }
}

bool Tfrm_find::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
        // Enter in either grid confirms, and the key is consumed.
        if (enter && (watched == m_grid || watched == m_detailGrid))
            return confirm(), true;
        if (watched == m_grid && ke->key() == Qt::Key_F2)
            return toggleCompact(), true;
    } else if (e->type() == QEvent::KeyRelease && watched == m_grid) {
        // Refreshing on release lets arrow keys that move the current row also update the child
        // rows.
        refreshDetail();
    }
    return Tfrm_moxNeoForm::eventFilter(watched, e);
}

} // namespace freight
