/*
 * Implements the statistics window shared by the note and bill lists: a toolbar (print, export
 * chart, close), a filter bar, the list with a footer of its count and sums, a per-period chart
 * beside the list, and a lower panel that subclasses fill. Every filter change runs reload:
 * filter() reads the boxes, accounts::statisticsList builds the query, openGrid loads the list and
 * its footer, and then showLines and showChart follow. For bills the list model is editable; after
 * a cell is written, afterEdit runs on the next event-loop turn, reloads the list and puts the
 * current row back. showFilter sets all boxes with their signals blocked and reloads once. print
 * reuses the footer's texts and a copy of the chart data.
 */
#include "ui/accounts/statistics_windows.h"
#include "ui/common/date_typing.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/accounts/dashboard.h"
#include "core/accounts/series.h"
#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/db/status.h"
#include "print/document_printer.h"
#include "print/number_text.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/editable_query_model.h"
#include "ui/common/field_layout.h"
#include "ui/common/grid_footer.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/common/tool_icons.h"

namespace freight {

namespace {

// The lists these windows show, as they read them; the counts and sums under them are core's
// (accounts::).
namespace shown {
// SenderPlaces lists each non-blank area once, ordered by the lowest station id within it, so
// areas follow the order their first station was saved.
const QString Places = QStringLiteral("select * from stage");
const QString SenderPlaces = QStringLiteral(
    "SELECT Area_id, MIN(Stage_id) AS first_station FROM stage WHERE TRIM(Area_id) <> '' "
    "GROUP BY Area_id ORDER BY first_station");
} // namespace shown
// Added as the last item of the status, place and sender boxes and chosen at start; filter() turns
// it into an empty sender but passes it as text for status and place.
const QString kAll = QStringLiteral("全部");

// The bills of the list: their shown columns take typing only from those who keep the
// accounts, and never on a completed bill (core refuses either anyway; the grid does not
// offer what would be refused).
class BillListModel : public EditableQueryModel {
public:
    // The write lambda keeps references to db and session, so both must outlive the model. Each
    // write passes the row's Move_ID, the field and the value to accounts::setBillValue, which may
    // refuse it with an error text.
    BillListModel(Database& db, const UiSession& session, QWidget* window)
        : EditableQueryModel(
              db, accounts::editableBillColumns(),
              [&db, &session, window](const QSqlRecord& row, const QString& field,
                                      const QVariant& value, QString* error) {
                  return accounts::setBillValue(db, session.at(window->windowTitle()),
                                                row.value(QStringLiteral("Move_ID")).toLongLong(),
                                                field, value, error);
              },
              window),
          m_session(session) {}

    // Editability is removed for a user who may not edit bills, or for a row whose status does not
    // allow editing. A query without a status column gives an empty status text to
    // billOpenForEdit.
    Qt::ItemFlags flags(const QModelIndex& i) const override {
        Qt::ItemFlags f = EditableQueryModel::flags(i);
        if (!accounts::mayEditBills(m_session) ||
            !accounts::billOpenForEdit(record(i.row()).value(QStringLiteral("status")).toString()))
            f &= ~Qt::ItemIsEditable;
        return f;
    }

private:
    const UiSession& m_session;
};
} // namespace

StatisticsWindow::StatisticsWindow(Database& db, UiSession& session, accounts::Records records,
                                   QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session), m_records(records) {
    // For notes the list is read-only and has no date-basis box; for bills both differ below.
    const bool notes = records == accounts::Records::Notes;
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QAction* printAction = bar->addAction(toolIcon(ToolIcon::Print), QStringLiteral("打印[&P]"));
    QAction* exportAction =
        bar->addAction(toolIcon(ToolIcon::Save), QStringLiteral("导出图片[&E]"));
    QAction* closeAction = bar->addAction(toolIcon(ToolIcon::Close), QStringLiteral("关闭[&C]"));
    bar->widgetForAction(printAction)->setObjectName(QStringLiteral("Print_ToolButton"));
    bar->widgetForAction(exportAction)->setObjectName(QStringLiteral("ExportChart_ToolButton"));
    bar->widgetForAction(closeAction)->setObjectName(QStringLiteral("TBtnClose"));
    connect(printAction, &QAction::triggered, this, &StatisticsWindow::print);
    connect(exportAction, &QAction::triggered, this, &StatisticsWindow::exportChart);
    // Inside an MDI sub-window the frame is closed so the sub-window goes away; otherwise the
    // widget closes itself.
    connect(closeAction, &QAction::triggered, this, [this] {
        if (QWidget* frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->close();
        else
            close();
    });

    // the filter bar
    auto* filters = new QWidget(this);
    // The list opens on the last fifteen days up to today.
    m_from = new QDateEdit(QDate::currentDate().addDays(-15), filters);
    m_from->setObjectName(QStringLiteral("dtpAdd_date"));
    m_to = new QDateEdit(QDate::currentDate(), filters);
    m_to->setObjectName(QStringLiteral("dtpAdd_dateEND"));
    for (QDateEdit* d : {m_from, m_to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        takeTypedDates(d);
    }
    m_status = new QComboBox(filters);
    m_status->setObjectName(QStringLiteral("cbxStaTus"));
    // bills carry their own status words; notes the four of the workflow
    m_status->addItems(notes ? status::noteWords() : status::billWords());
    m_status->addItem(kAll);
    // 全部 is added last and chosen, so the first list has no status filter text other than 全部.
    m_status->setCurrentIndex(m_status->count() - 1);
    m_place = new TQVRDBComboBox(filters);
    m_place->setObjectName(QStringLiteral("cbxFRece_addr"));
    m_place->Connection = &db;
    m_place->setSQL(shown::Places);
    m_place->DisplayDataField = QStringLiteral("Area_id");
    m_place->ResultDataField = QStringLiteral("Stage_id");
    // Items are loaded before 全部 is added, so 全部 stays the last item.
    m_place->RefreshItems();
    m_place->addItem(kAll);
    m_place->setCurrentIndex(m_place->count() - 1);
    // on a shared server the documents of every station: one station's on asking
    // the stations' places in the order the stations came, each once; a station saved later
    // joins the list (the box follows saves)
    auto* sender = new TQVRDBComboBox(filters);
    sender->Connection = &db;
    sender->setSQL(shown::SenderPlaces);
    sender->DisplayDataField = QStringLiteral("Area_id");
    // The sender box takes the area names only; 全部 is added after its items, as in the other
    // boxes.
    sender->FetchItems();
    m_sender = sender;
    m_sender->setObjectName(QStringLiteral("cbxFSend_addr"));
    m_sender->addItem(kAll);
    m_sender->setCurrentIndex(m_sender->count() - 1);
    // Only bills get the date-basis box; later code checks m_billDate before using it.
    if (!notes) {
        m_billDate = new QComboBox(filters);
        m_billDate->setObjectName(QStringLiteral("cbxDateField"));
        m_billDate->addItems({QStringLiteral("起运日期"), QStringLiteral("到达日期")});
    }
    auto* fl = new QHBoxLayout(filters);
    fl->setContentsMargins(4, 0, 4, 0);
    fl->addWidget(captionFor(notes ? QStringLiteral("办理日期大于") : QStringLiteral("制单日期"),
                             m_from, filters));
    fl->addWidget(m_from);
    fl->addWidget(captionFor(QStringLiteral("－"), m_to, filters));
    fl->addWidget(m_to);
    fl->addWidget(captionFor(QStringLiteral("单据壮态"), m_status, filters));
    fl->addWidget(m_status);
    fl->addWidget(captionFor(QStringLiteral("收货地"), m_place, filters));
    fl->addWidget(m_place);
    fl->addWidget(captionFor(QStringLiteral("发货地"), m_sender, filters));
    fl->addWidget(m_sender);
    if (m_billDate) {
        fl->addWidget(captionFor(QStringLiteral("日期依据"), m_billDate, filters));
        fl->addWidget(m_billDate);
    }
    fl->addStretch(1);

    auto* split = new QSplitter(Qt::Vertical, this);
    // the list, and beside it its chart
    auto* top = new QSplitter(Qt::Horizontal, split);
    top->setObjectName(QStringLiteral("splChart"));
    auto* upper = new QWidget(top);
    m_chart = new ChartPanel(QStringLiteral("chtPerDay"), top);
    top->setStretchFactor(0, 3);
    top->setStretchFactor(1, 2);
    m_lower = new QWidget(split);
    // Notes use a plain read-only model; bills use the editable model above.
    m_listModel = notes ? new QSqlQueryModel(this) : new BillListModel(db, session, this);
    m_list = addGrid(notes ? "DBGridEhMAIN" : "grdMove_order", m_listModel, upper);
    // The cast succeeds only for the bill list, so the write signals are connected for bills
    // alone.
    if (auto* editable = qobject_cast<EditableQueryModel*>(m_listModel)) {
        connect(editable, &EditableQueryModel::writeFailed, this, [this](const QString& reason) {
            // said once the cell's editor has closed: a box shown from inside its commit gave
            // the activation to another window when it closed, and this one fell behind it
            QTimer::singleShot(0, this, [this, reason] {
                ShowPrompt(this, reason, QStringLiteral("E"));
                // The walk goes up to the enclosing MDI sub-window, makes it active again and then
                // activates this window, so it is back in front after the prompt.
                for (QWidget* p = parentWidget(); p; p = p->parentWidget())
                    if (auto* sub = qobject_cast<QMdiSubWindow*>(p)) {
                        if (sub->mdiArea())
                            sub->mdiArea()->setActiveSubWindow(sub);
                        break;
                    }
                activateWindow();
            });
        });
        // an edited amount changes the sums: the footer is read again and the row stays current
        connect(editable, &EditableQueryModel::written, this,
                [this, editable](int row, int column) {
                    // once the grid has closed its editor: the list is read anew under it
                    QTimer::singleShot(0, this, [this, editable, row, column] {
                        afterEdit(editable, row, column);
                    });
                });
    }
    // Bills are edited only on a double-click or the edit key, so a single click just selects a
    // row and shows its lines.
    if (!notes)
        m_list->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed);
    m_listFooter = new GridFooter(m_list, upper);
    auto* ul = new QVBoxLayout(upper);
    ul->setContentsMargins(0, 0, 0, 0);
    ul->setSpacing(0);
    ul->addWidget(m_list, 1);
    ul->addWidget(m_listFooter);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(bar);
    l->addWidget(filters);
    l->addWidget(split, 1);

    connect(m_from, &QDateEdit::dateChanged, this, &StatisticsWindow::reload);
    connect(m_to, &QDateEdit::dateChanged, this, &StatisticsWindow::reload);
    connect(m_status, &QComboBox::currentIndexChanged, this, &StatisticsWindow::reload);
    connect(m_place, &QComboBox::currentIndexChanged, this, &StatisticsWindow::reload);
    connect(m_sender, &QComboBox::currentIndexChanged, this, &StatisticsWindow::reload);
    if (m_billDate)
        connect(m_billDate, &QComboBox::currentIndexChanged, this, &StatisticsWindow::reload);
    // A click on the row that is already current changes no row, so the click is connected too, to
    // show its lines again.
    connect(m_list, &QTableView::clicked, this, [this] { showLines(); });
    // the arrows and Page keys move the lines with the row, as a click does
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                // The invalid index sent when the model is reset is ignored.
                if (now.isValid())
                    showLines();
            });
}

// reload resets the model, which then holds only its first batch of rows. More rows are fetched
// until the edited row is loaded again; if the row is gone, for example filtered out by the new
// value, nothing is made current.
void StatisticsWindow::afterEdit(EditableQueryModel* editable, int row, int column) {
    reload();
    while (row >= editable->rowCount() && editable->canFetchMore())
        editable->fetchMore();
    if (row < editable->rowCount()) {
        m_list->setCurrentIndex(editable->index(row, column));
        showLines();
    }
}

// Finds a toolbar button by the object name given in the constructor, for example
// "Print_ToolButton".
QToolButton* StatisticsWindow::toolButton(const QString& name) const {
    return findChild<QToolButton*>(name);
}

QTableView* StatisticsWindow::addGrid(const char* name, QSqlQueryModel* model, QWidget* parent) {
    QTableView* g = makeListGrid(name, parent);
    g->setModel(model);
    return g;
}

// The grid's model must be a QSqlQueryModel because of the static cast. An empty list gives -1, no
// current row means the first row, and a field missing from the record reads as 0.
qint64 StatisticsWindow::currentId(QTableView* grid, const QString& field) const {
    const auto* model = static_cast<const QSqlQueryModel*>(grid->model());
    if (model->rowCount() == 0)
        return -1;
    const QModelIndex i = grid->currentIndex();
    return model->record(i.isValid() ? i.row() : 0).value(field).toLongLong();
}

void StatisticsWindow::openGrid(QTableView* grid, QSqlQueryModel* model, GridFooter* footer,
                                const accounts::Query& q,
                                const QList<QPair<QString, QString>>& titles,
                                const QString& countCaption, const QString& captionField,
                                const QString& countField, const QStringList& summed, int width,
                                int secondWidth) {
    // An editable model opens its own query and then only takes the titles; a plain one is loaded
    // through loadTitledGrid.
    if (auto* editable = qobject_cast<EditableQueryModel*>(model)) {
        editable->open(q.sql, q.binds);
        applyTitles(model, grid, titles, width);
    } else {
        loadTitledGrid(m_db, model, grid, q.sql, q.binds, titles, width);
    }
    // titles.value(1) is an empty pair when there is only one title; its empty name is not found,
    // so no width is set.
    if (!titles.isEmpty()) {
        const int second = model->record().indexOf(titles.value(1).first);
        if (second >= 0)
            grid->setColumnWidth(second, secondWidth);
    }
    // Making the first row current lets the lines and goods below follow it at once.
    if (model->rowCount() > 0)
        grid->setCurrentIndex(rowIndex(grid, 0));
    // the count and the sums of the listed rows, from the database rather than from the grid
    const accounts::Footer f = accounts::footer(m_db, q, summed);
    QHash<QString, QString> texts{{captionField, countCaption},
                                  {countField, QString::number(f.count)}};
    for (int i = 0; i < summed.size(); ++i) {
        // a sum reads as the column it sums: money with two decimals and grouping
        bool isNumber = false;
        const double sum = f.sums.value(i).toDouble(&isNumber);
        texts.insert(summed[i], isNumber ? numberText(QVariant(sum), summed[i]) : f.sums.value(i));
    }
    footer->setTexts(texts);
}

// Arrival is chosen only when the bill box is on its second item, so notes always pass Departure.
accounts::StatisticsFilter StatisticsWindow::filter() const {
    return accounts::StatisticsFilter{
        m_status->currentText(), m_place->currentText(),
        accounts::Range{m_from->date(), m_to->date()},
        m_sender->currentText() == kAll ? QString() : m_sender->currentText(),
        m_billDate && m_billDate->currentIndex() == 1 ? accounts::BillDate::Arrival
                                                      : accounts::BillDate::Departure};
}

void StatisticsWindow::showFilter(const accounts::StatisticsFilter& f) {
    {
        // With the boxes blocked, setting them does not run reload once per box; a single reload
        // follows at the end.
        const QSignalBlocker b1(m_from), b2(m_to), b3(m_status), b4(m_place), b5(m_sender);
        m_from->setDate(f.range.from);
        m_to->setDate(f.range.to);
        // Text that is not found gives -1, which leaves the box with no item chosen.
        m_status->setCurrentIndex(m_status->findText(f.status));
        m_place->setCurrentIndex(m_place->findText(f.place));
        int sender = m_sender->findText(f.sender.isEmpty() ? kAll : f.sender);
        if (sender < 0) { // a station added since the window opened
            // A sender not yet in the box is inserted just before 全部, so 全部 stays last.
            m_sender->insertItem(m_sender->count() - 1, f.sender);
            sender = m_sender->findText(f.sender);
        }
        m_sender->setCurrentIndex(sender);
        if (m_billDate) {
            const QSignalBlocker b6(m_billDate);
            m_billDate->setCurrentIndex(f.billDate == accounts::BillDate::Arrival ? 1 : 0);
        }
    }
    reload();
}

void StatisticsWindow::reload() {
    const accounts::StatisticsFilter f = filter();
    const accounts::Query q = accounts::statisticsList(m_db, m_records, f);
    // The three money columns are summed in the footer under both lists.
    const QStringList money = {QStringLiteral("Tatl_fund"), QStringLiteral("Befor_fund"),
                               QStringLiteral("Result_fund")};
    if (m_records == accounts::Records::Notes)
        openGrid(m_list, m_listModel, m_listFooter, q,
                 {{"Otrans_NO", "托运单"},
                  {"Is_date", "办理日期"},
                  {"Rece_addr", "收货地"},
                  {"Paytype", "付款方式"},
                  {"Tatl_fund", "总运费"},
                  {"Befor_fund", "预收费"},
                  {"Result_fund", "未付费"}},
                 QStringLiteral("记录条数"), QStringLiteral("Otrans_NO"), QStringLiteral("Is_date"),
                 money, 80, 120);
    else
        openGrid(m_list, m_listModel, m_listFooter, q,
                 {{"Move_NO", "运输单号"},
                  {"Start_date", "起运日期"},
                  {"Rece_addr", "收货地"},
                  {"truck_no", "车号"},
                  {"pay_type", "付款方式"},
                  {"Tatl_fund", "总运费"},
                  {"Befor_fund", "预付费"},
                  {"Result_fund", "未付运费"}},
                 QStringLiteral("记录总数"), QStringLiteral("Move_NO"),
                 QStringLiteral("Start_date"), money, 80, 120);
    // The lines follow the list's current row, and the chart uses the same filter as the list.
    showLines();
    showChart(f);
}

void StatisticsWindow::showChart(const accounts::StatisticsFilter& f) {
    const bool notes = m_records == accounts::Records::Notes;
    // The periods and their step (day, week, month or year) both come from the date range.
    const QList<series::Period> periods = series::periods(f.range.from, f.range.to);
    const series::Step step = series::stepFor(f.range.from, f.range.to);
    QList<series::Point> points;
    QString error;
    // On failure every period gets a default point, so the chart keeps its periods with nothing
    // counted.
    if (!series::perPeriod(m_db, m_records, f, periods, &points, &error))
        points = QList<series::Point>(
            periods.size()); // the list says what went wrong; the chart stays empty
    static const QHash<series::Step, QString> by = {{series::Step::Day, QStringLiteral("每日")},
                                                    {series::Step::Week, QStringLiteral("每周")},
                                                    {series::Step::Month, QStringLiteral("每月")},
                                                    {series::Step::Year, QStringLiteral("每年")}};
    const QString what = notes ? QStringLiteral("托运单") : QStringLiteral("运输单");
    const QString unit = notes ? QStringLiteral("票") : QStringLiteral("张");
    ChartData d;
    d.title = QStringLiteral("%1%2与运费（%3）")
                  .arg(by.value(step), what,
                       notes ? QStringLiteral("按办理日期")
                             : (f.billDate == accounts::BillDate::Arrival
                                    ? QStringLiteral("按到达日期")
                                    : QStringLiteral("按起运日期")));
    // the units in the legend, under the chart, where no title of an upright axis is cut short
    d.barName = QStringLiteral("%1数（%2，左轴）").arg(what, unit);
    d.lineName = QStringLiteral("运费（元，右轴）");
    for (int i = 0; i < periods.size(); ++i) {
        // value(i) returns a default point when fewer points than periods came back.
        const series::Point p = points.value(i);
        d.categories << series::periodLabel(periods[i], step);
        d.tips << QStringLiteral("%1\n%2 %3 %4\n运费 %5 元")
                      .arg(series::periodTitle(periods[i], step), what)
                      .arg(p.count)
                      .arg(unit, dashboard::moneyText(p.freight));
        // Bars show the document count; the line shows freight in yuan, so 250000 fen plots as
        // 2500.
        d.bars << double(p.count);
        d.line << p.freight / 100.0;
    }
    m_chart->setData(d);
}

void StatisticsWindow::exportChart() {
    m_chart->exportPng(m_printTitle + QStringLiteral("图表"));
}

QStringList StatisticsWindow::criteria() const {
    const accounts::StatisticsFilter f = filter();
    const bool notes = m_records == accounts::Records::Notes;
    const QString dates =
        notes ? QStringLiteral("办理日期")
              : (f.billDate == accounts::BillDate::Arrival ? QStringLiteral("到达日期")
                                                           : QStringLiteral("起运日期"));
    // Blank values print as 全部; status and place already read 全部 when unfiltered, and an empty
    // sender prints as 全部 here.
    const auto shown = [](const QString& s) { return s.trimmed().isEmpty() ? kAll : s.trimmed(); };
    return {QStringLiteral("%1 %2 至 %3　单据状态：%4　收货地：%5　发货地：%6")
                .arg(dates, f.range.from.toString(QStringLiteral("yyyy-MM-dd")),
                     f.range.to.toString(QStringLiteral("yyyy-MM-dd")), shown(f.status),
                     shown(f.place), shown(f.sender))};
}

void StatisticsWindow::print() {
    print::PrintedGrid g = print::gridFromView(m_list);
    g.before = m_printTitle;
    g.about = criteria() << print::printedStamp(m_session.operatorName());
    // the count and the sums as the footer under the list shows them
    QHash<QString, QString> footer;
    // The text under each visible column is copied from the on-screen footer, so the printed
    // totals match what the window shows.
    for (const QString& field : print::visibleFields(m_list))
        footer.insert(field, m_listFooter->textUnder(field));
    g.totals = print::totalsRow(m_list, footer);
    // the chart of the list under its title, as the window shows it
    g.picture = [d = m_chart->data()](QPainter* p, const QRectF& r) {
        paintChart(d, p, r, QSizeF(800, 800 * r.height() / qMax(1.0, r.width())));
    };
    // The list prints under m_printTitle with a progress dialog, to the target that PromptSeam
    // gives for that title.
    print::printGrid(g, m_printTitle, this, PromptSeam::current().printTarget(m_printTitle), 2.0,
                     print::progressDialog(this, m_printTitle));
}

} // namespace freight
