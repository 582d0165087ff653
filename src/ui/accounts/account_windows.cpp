/*
 * Builds the freight account windows: a fixed-size window over the maintenance frame that lists
 * freight sums per vehicle or per sender for a date range and an optional vehicle or place text,
 * with a chart tab and three read-only totals boxes. The constructor builds the filter, grid and
 * chart, then calls showList. showList asks accounts::accountList for the query, loads it through
 * open, reads every row, adds up the totals from those rows and redraws the chart through
 * showChart under the same criteria. Printing the list reuses criteria() and the text of the
 * totals boxes, so the totals shown on screen are the ones printed. TF_drv and TF_fan only fix the
 * kind, the object name and the window title.
 */
#include "ui/accounts/account_windows.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "core/accounts/dashboard.h"
#include "core/accounts/series.h"
#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "print/document_printer.h"
#include "print/number_text.h"
#include "ui/common/chart_panel.h"
#include "ui/common/date_typing.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_layout.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/reports/report_libraries.h"

namespace freight {

namespace {
// What these windows offer to choose from, as they read it; the accounts are core's.
namespace shown {
// These queries fill the vehicle box and the place box; the text chosen or typed in the box is
// what the list and the chart filter on.
const QString Trucks = QStringLiteral("select * from truck_info");
const QString Stations = QStringLiteral("select * from stage");
} // namespace shown
} // namespace

AccountWindow::AccountWindow(Database& db, UiSession& session, AppSettings& settings,
                             accounts::Account kind, QWidget* parent)
    : TFBSM(&db, session, &settings, parent), m_db(db), m_settings(settings), m_kind(kind) {
    // This flag picks the object names, captions and queries below; the sender account takes every
    // other branch.
    const bool vehicles = kind == accounts::Account::Vehicles;
    // The frame's record-editing buttons are hidden, because this window only queries and prints.
    for (const char* b : {"New_ToolButton", "Edit_ToolButton", "Save_ToolButton",
                          "Cancel_ToolButton", "Delete_ToolButton"})
        setToolButtonShown(QLatin1String(b), false);
    listPanel()->hide();
    setFixedSize(720, 520); // a fixed dialog-like window

    QWidget* work = workPanel();
    auto* filter = new QGroupBox(QStringLiteral("查询条件"), work);
    // the window opens on this month, every vehicle (place): the criteria its list follows
    const accounts::Range month = accounts::thisMonth(QDate::currentDate());
    // Each date box has a calendar popup and a fixed yyyy-MM-dd format, and takeTypedDates is
    // applied to it.
    auto date = [filter](const char* name, const QDate& day) {
        auto* d = new QDateEdit(day, filter);
        d->setObjectName(QLatin1String(name));
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        takeTypedDates(d);
        return d;
    };
    m_from = date(vehicles ? "Start_Date" : "start_date", month.from);
    m_to = date(vehicles ? "End_Date" : "end_date", month.to);
    m_text = new TQVRDBComboBox(filter);
    m_text->setObjectName(vehicles ? QStringLiteral("cbxTruck_no")
                                   : QStringLiteral("cbxRece_addr"));
    // The box reads its items over the same database, and its current text, not a key, is what
    // showList and criteria use.
    m_text->Connection = &db;
    m_text->setSQL(vehicles ? shown::Trucks : shown::Stations);
    m_text->DisplayDataField = vehicles ? QStringLiteral("truck_no") : QStringLiteral("Area_id");
    m_text->ResultDataField = vehicles ? QStringLiteral("truck_no") : QStringLiteral("Stage_id");
    m_text->setEditable(true);
    layoutCaptioned(filter,
                    {{QStringLiteral("从"), m_from},
                     {QStringLiteral("到"), m_to},
                     {vehicles ? QStringLiteral("车牌号码") : QStringLiteral("目的地"), m_text}},
                    3);

    // the list, and on a tab beside it the freight per place (vehicle) as a chart
    m_tabs = new QTabWidget(work);
    m_tabs->setObjectName(QStringLiteral("tabAccount"));
    // The grid shows m_model, which the window owns; open refills it on each query.
    m_grid = makeListGrid("grdAccount", m_tabs);
    m_model = new QSqlQueryModel(this);
    m_grid->setModel(m_model);
    m_tabs->addTab(m_grid, QStringLiteral("明细"));
    auto* chartPage = new QWidget(m_tabs);
    m_chart = new ChartPanel(QStringLiteral("chtFreight"), chartPage);
    auto* printChartButton = new QPushButton(QStringLiteral("打印图表…"), chartPage);
    printChartButton->setObjectName(QStringLiteral("btnPrintChart"));
    auto* exportChartButton = new QPushButton(QStringLiteral("导出图片…"), chartPage);
    exportChartButton->setObjectName(QStringLiteral("btnExportChart"));
    connect(printChartButton, &QPushButton::clicked, this, &AccountWindow::printChart);
    connect(exportChartButton, &QPushButton::clicked, this, &AccountWindow::exportChart);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(printChartButton);
    buttons->addWidget(exportChartButton);
    auto* cl = new QVBoxLayout(chartPage);
    cl->setContentsMargins(2, 2, 2, 2);
    cl->addWidget(m_chart, 1);
    cl->addLayout(buttons);
    m_tabs->addTab(chartPage, QStringLiteral("图表"));

    auto* totals = new QGroupBox(QStringLiteral("合计"), work);
    auto* tl = new QHBoxLayout(totals);
    // Each total is a disabled red line edit with its caption before it and "元" after it. It is
    // filled only by showList. The lambda captures the layout by reference, so it is usable only
    // inside this constructor.
    auto total = [&](const char* name, const QString& caption) {
        auto* e = new QLineEdit(totals);
        e->setObjectName(QLatin1String(name));
        e->setEnabled(false);
        e->setStyleSheet(QStringLiteral("color: red;"));
        tl->addWidget(captionFor(caption, e, totals));
        tl->addWidget(e, 1);
        tl->addWidget(new QLabel(QStringLiteral("元"), totals));
        return e;
    };
    m_total = total("edtTotal", QStringLiteral("共  计"));
    m_paid = total("edtPaid", QStringLiteral("已  付"));
    // For the sender account the unpaid sum is captioned 对方付.
    m_unpaid = total("edtUnpaid", vehicles ? QStringLiteral("未  付") : QStringLiteral("对方付"));

    auto* wl = new QVBoxLayout(work);
    wl->setContentsMargins(4, 4, 4, 4);
    wl->addWidget(filter);
    wl->addWidget(m_tabs, 1);
    wl->addWidget(totals);

    // The box is cleared only after its items are loaded, so the first showList passes an empty
    // text.
    m_text->RefreshItems();
    m_text->setCurrentIndex(-1); // an empty filter: every vehicle (place)
    m_text->setEditText(QString());
    // Listing here means the window opens already showing this month.
    showList();
}

void AccountWindow::showList() {
    // The text is passed as typed, untrimmed; criteria() trims it only for the printed line.
    const accounts::Query q = accounts::accountList(
        m_db, m_kind, accounts::Range{m_from->date(), m_to->date()}, m_text->currentText());
    open(q);
    // the totals are those of the rows listed, added up from them as read (the list is
    // read whole for it: a row per sender or vehicle, not per note)
    while (m_model->canFetchMore())
        m_model->fetchMore();
    const QSqlRecord columns = m_model->record();
    // A column missing from the query gives -1 and so an invalid index; its data is an empty
    // QVariant, which is passed to RowTotals as it is.
    const int prepaid = columns.indexOf(QStringLiteral("Befor_fund")),
              unpaid = columns.indexOf(QStringLiteral("Result_fund")),
              total = columns.indexOf(QStringLiteral("Tatl_fund"));
    accounts::RowTotals listed;
    for (int r = 0; r < m_model->rowCount(); ++r)
        listed.add(m_model->data(m_model->index(r, prepaid)),
                   m_model->data(m_model->index(r, unpaid)),
                   m_model->data(m_model->index(r, total)));
    // The sums come back as text, and an empty text means there is no total to show.
    const accounts::Sums s = listed.sums();
    // read as money reads in the list: two decimals, grouped (an empty list has no totals)
    const auto money = [](const QString& sum) {
        return sum.isEmpty() ? QString()
                             : numberText(QVariant(sum.toDouble()), QStringLiteral("Tatl_fund"));
    };
    m_total->setText(money(s.total));
    m_paid->setText(money(s.prepaid));
    m_unpaid->setText(money(s.unpaid));
    // The chart is redrawn last, under the same dates and text as the list.
    showChart();
}

void AccountWindow::showChart() {
    const bool vehicles = m_kind == accounts::Account::Vehicles;
    QList<series::Share> shares;
    QString error;
    // If the query fails, the chart is drawn with no bars.
    if (!series::freightBy(m_db, m_kind, accounts::Range{m_from->date(), m_to->date()},
                           m_text->currentText(), &shares, &error))
        shares.clear(); // the list above says what went wrong
    ChartData d;
    d.barsAcross = true;
    d.valuesOnBars = false; // each label carries its amount to the fen
    d.title = QStringLiteral("%1 至 %2 %3")
                  .arg(m_from->date().toString(QStringLiteral("yyyy-MM-dd")),
                       m_to->date().toString(QStringLiteral("yyyy-MM-dd")),
                       vehicles ? QStringLiteral("各车辆运费") : QStringLiteral("各目的地运费"));
    d.barName = QStringLiteral("运费");
    d.barAxis = QStringLiteral("运费（元）");
    // the largest twelve, the rest as one bar: each bar's label carries its amount exactly
    for (const series::Share& share : series::largest(shares, 12)) {
        // Freight is held in fen: the label gets the text form and the bar gets yuan, so 123456
        // fen becomes a bar of 1234.56.
        const QString money = dashboard::moneyText(share.freight);
        // A share with no name is labelled （空） so its bar still has a caption.
        const QString name = share.name.isEmpty() ? QStringLiteral("（空）") : share.name;
        d.categories << QStringLiteral("%1  %2元").arg(name, money);
        // The tooltip reads name, document kind, count with its unit (张 for bills, 票 for notes)
        // and the freight in yuan.
        d.tips << QStringLiteral("%1\n%2 %3 %4\n运费 %5 元")
                      .arg(name, vehicles ? QStringLiteral("运输单") : QStringLiteral("托运单"))
                      .arg(share.count)
                      .arg(vehicles ? QStringLiteral("张") : QStringLiteral("票"), money);
        d.bars << share.freight / 100.0;
    }
    m_chart->setData(d);
}

void AccountWindow::printChart() {
    print::PrintedGrid g;
    g.before = windowTitle();
    // The printed page has no rows or columns, only the title, the criteria and stamp lines, and
    // the picture.
    g.about = criteria() << print::printedStamp(session().operatorName());
    g.pictureHeight = 0.8;
    // The init-capture stores a copy of the chart data when printing starts, so the painting does
    // not depend on the panel afterwards.
    g.picture = [d = m_chart->data()](QPainter* p, const QRectF& r) {
        // The chart is laid out 900 units wide, with the height following the page rectangle's
        // shape: a 600×400 rectangle gives 900×600. qMax keeps a zero width from dividing by zero.
        paintChart(d, p, r, QSizeF(900, 900 * r.height() / qMax(1.0, r.width())));
    };
    print::printGrid(g, windowTitle(), this, PromptSeam::current().printTarget(windowTitle()), 10.0,
                     {}, true);
}

void AccountWindow::exportChart() {
    m_chart->exportPng(windowTitle());
}

// Field names map to captions per kind; for example, Befor_fund reads 预付运费 for vehicles and 预收运费
// for senders.
void AccountWindow::open(const accounts::Query& q) {
    const bool vehicles = m_kind == accounts::Account::Vehicles;
    ColumnTitles titles;
    if (vehicles)
        titles = {{"truck_no", "车牌号码"},
                  {"sj_name", "司机姓名"},
                  {"Befor_fund", "预付运费"},
                  {"Result_fund", "未付运费"},
                  {"Tatl_fund", "总计运费"}};
    else
        titles = {{"Send_name", "发货人"},
                  {"Befor_fund", "预收运费"},
                  {"Result_fund", "未收运费"},
                  {"Tatl_fund", "总计运费"}};
    loadTitledGrid(m_db, m_model, m_grid, q.sql, q.binds, titles, 110);
}

// The frame's own find handler runs first, then the list, totals and chart are read again from the
// boxes.
void AccountWindow::Find_ToolButtonClick() {
    TFBSM::Find_ToolButtonClick();
    showList();
}

TF_drv::TF_drv(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : AccountWindow(db, session, settings, accounts::Account::Vehicles, parent) {
    setObjectName(QStringLiteral("F_drv"));
    setWindowTitle(QStringLiteral("车辆运费统计"));
}

TF_fan::TF_fan(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : AccountWindow(db, session, settings, accounts::Account::Senders, parent) {
    setObjectName(QStringLiteral("F_fan"));
    setWindowTitle(QStringLiteral("客户运费统计"));
}

// The frame's print handler runs first. The totals row puts 合计 under the first column and the
// boxes' texts under the three amount columns, so the printed sums are those shown below the list.
void AccountWindow::Print_ToolButtonClick() {
    TFBSM::Print_ToolButtonClick();
    const bool vehicles = m_kind == accounts::Account::Vehicles;
    // the totals under the amounts they sum, as the boxes below the list show them
    const QStringList totals = print::totalsRow(
        m_grid, {{vehicles ? QStringLiteral("truck_no") : QStringLiteral("Send_name"),
                  QStringLiteral("合计")},
                 {QStringLiteral("Befor_fund"), m_paid->text()},
                 {QStringLiteral("Result_fund"), m_unpaid->text()},
                 {QStringLiteral("Tatl_fund"), m_total->text()}});
    // The grid, a short title, the program directory, the main window and the criteria lines with
    // the stamp are handed to PrintGridReport along with the totals.
    PrintGridReport(m_grid, vehicles ? QStringLiteral("车辆运费") : QStringLiteral("客户运费"),
                    m_settings.programDir(), window(),
                    criteria() << print::printedStamp(session().operatorName()), totals);
}

// Produces one line: the date caption and range, then the vehicle or place caption with 全部 for an
// empty text, or 含“A12” when A12 is typed.
QStringList AccountWindow::criteria() const {
    const bool vehicles = m_kind == accounts::Account::Vehicles;
    const QString text = m_text->currentText().trimmed();
    return {QStringLiteral("%1 %2 至 %3　%4：%5")
                .arg(vehicles ? QStringLiteral("制单日期") : QStringLiteral("办理日期"),
                     m_from->date().toString(QStringLiteral("yyyy-MM-dd")),
                     m_to->date().toString(QStringLiteral("yyyy-MM-dd")),
                     vehicles ? QStringLiteral("车牌号码") : QStringLiteral("目的地"),
                     text.isEmpty() ? QStringLiteral("全部") : QStringLiteral("含“%1”").arg(text))};
}

} // namespace freight
