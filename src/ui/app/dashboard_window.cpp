/*
 * Shows the day at a glance for one station or for all: today's receipts against the same weekday
 * last week, the open work, the tickets waiting per receiving place with a chart, and the bills
 * longest on the road. The constructor builds the widgets and wires each figure to an opener.
 * refresh stamps the reading time and reads every figure through dashboard::read into m_figures,
 * and showFigures paints them all from that one snapshot. The click handlers read m_figures when
 * clicked, so they follow the latest refresh. m_scope, changed by the station chooser, decides
 * what refresh reads and which work windows may open.
 */
#include "ui/app/dashboard_window.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/database.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "ui/accounts/statistics_windows.h"
#include "ui/common/chart_panel.h"
#include "ui/common/field_layout.h"
#include "ui/common/list_refresh.h"
#include "ui/common/session.h"
#include "ui/common/tool_icons.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/ticket_browser.h"

namespace freight {

namespace {

// The last item of the station chooser; it carries an empty place.
const QString kEveryStation = QStringLiteral("全部服务站");
// Places that get a bar of their own. Ticket rows beyond these share one 其他 bar, and a click on
// that bar opens nothing.
const int kChartPlaces = 12;

// Month and day in Chinese form, followed by the weekday name from a Chinese locale that is built
// once on first use.
QString dayText(const QDate& d) {
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    return QStringLiteral("%1月%2日 %3")
        .arg(d.month())
        .arg(d.day())
        .arg(chinese.dayName(d.dayOfWeek()));
}

QString timeText(const QDateTime& t) {
    // An unset time gives an empty cell rather than a made-up date.
    return t.isValid() ? t.toString(QStringLiteral("MM-dd HH:mm")) : QString();
}

// A cell of a read-only table; numbers stand right.
QTableWidgetItem* cell(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    // Leaves out ItemIsEditable, so the cell can be selected but never typed into.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Builds an empty read-only grid whose rows showFigures fills. Single whole-row selection suits
// the cellClicked handlers, which act on a row.
QTableWidget* table(const char* name, const QStringList& titles, QWidget* parent) {
    auto* t = new QTableWidget(0, int(titles.size()), parent);
    t->setObjectName(QLatin1String(name));
    t->setHorizontalHeaderLabels(titles);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setDefaultSectionSize(24);
    t->setCursor(Qt::PointingHandCursor);
    return t;
}

} // namespace

// --- a figure ----------------------------------------------------------------------------------

TF_jrgk::TF_jrgk(Database& db, UiSession& session, Opener open, QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session), m_open(std::move(open)) {
    setObjectName(QStringLiteral("F_jrgk"));
    setWindowTitle(QStringLiteral("今日概况"));

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QAction* refreshAction = bar->addAction(toolIcon(ToolIcon::Find), QStringLiteral("刷新[&R]"));
    QAction* closeAction = bar->addAction(toolIcon(ToolIcon::Close), QStringLiteral("关闭[&C]"));
    bar->widgetForAction(refreshAction)->setObjectName(QStringLiteral("Refresh_ToolButton"));
    bar->widgetForAction(closeAction)->setObjectName(QStringLiteral("TBtnClose"));
    connect(refreshAction, &QAction::triggered, this, &TF_jrgk::refresh);
    // Closes the MDI frame when the window sits in one, and otherwise the widget itself.
    connect(closeAction, &QAction::triggered, this, [this] {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
            frame->close();
        else
            close();
    });

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("lblHeading"));
    QFont headingFont = m_heading->font();
    // The heading is drawn 1.3 times the default size, so 9 pt becomes 11.7 pt.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    headingFont.setBold(true);
    m_heading->setFont(headingFont);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("lblProblem"));
    m_problem->setWordWrap(true);
    // Stays hidden until a read fails; showFigures then shows it with the error.
    m_problem->hide();
    auto* top = new QHBoxLayout;
    top->addWidget(m_heading, 1);

    // m_own keeps the signed-in station for ownDocuments; m_scope starts equal to it and changes
    // with the chooser.
    m_own = dashboard::ownScope(db);
    m_scope = m_own;
    // an administrator on a shared server may look at another station, or at all of them
    if (dashboard::mayChooseStation(db, session)) {
        m_station = new QComboBox(this);
        m_station->setObjectName(QStringLiteral("cbxStation"));
        for (const dashboard::Scope& s : dashboard::stations(db))
            m_station->addItem(s.stationName, s.place);
        m_station->addItem(kEveryStation, QString());
        // The every-station scope picks the last item. Otherwise the station is found by name, and
        // a name not in the list (-1) falls back to the first item through qMax.
        const int own = m_scope.everyStation() ? m_station->count() - 1
                                               : m_station->findText(m_scope.stationName);
        m_station->setCurrentIndex(qMax(0, own));
        top->addWidget(captionFor(QStringLiteral("服务站"), m_station, this));
        top->addWidget(m_station);
        // Connected only after the items and the initial index are set, so filling the chooser
        // does not run chooseStation before the constructor's own refresh.
        connect(m_station, &QComboBox::currentIndexChanged, this, &TF_jrgk::chooseStation);
    }

    // today against the same weekday last week
    auto* today = new QGroupBox(this);
    today->setObjectName(QStringLiteral("grpToday"));
    auto* tl = new QVBoxLayout(today);
    auto* todayHead = new QHBoxLayout;
    m_todayTitle = new QLabel(today);
    m_todayTitle->setObjectName(QStringLiteral("lblToday"));
    QFont groupFont = m_todayTitle->font();
    groupFont.setBold(true);
    m_todayTitle->setFont(groupFont);
    m_lastWeek = new QToolButton(today);
    m_lastWeek->setObjectName(QStringLiteral("btnLastWeekNotes"));
    m_lastWeek->setAutoRaise(true);
    m_lastWeek->setCursor(Qt::PointingHandCursor);
    todayHead->addWidget(m_todayTitle, 1);
    todayHead->addWidget(m_lastWeek);
    tl->addLayout(todayHead);
    auto* todayCards = new QHBoxLayout;
    tl->addLayout(todayCards);
    // Each card is kept in m_cards under its object name. card() looks it up by that name, so the
    // names here and in every later lookup must match.
    auto addCard = [this](QHBoxLayout* l, const char* name, const QString& caption) {
        auto* c = new FigureCard(QLatin1String(name), caption, this);
        l->addWidget(c);
        m_cards << c;
        return c;
    };
    addCard(todayCards, "fig_TodayNotes", QStringLiteral("今日托运单"));
    addCard(todayCards, "fig_TodayPieces", QStringLiteral("今日件数"));
    addCard(todayCards, "fig_TodayWeight", QStringLiteral("今日重量"));
    addCard(todayCards, "fig_TodayVolume", QStringLiteral("今日体积"));
    addCard(todayCards, "fig_TodayFreight", QStringLiteral("今日运费"));

    auto* work = new QGroupBox(QStringLiteral("待办"), this);
    work->setObjectName(QStringLiteral("grpWork"));
    auto* workCards = new QHBoxLayout(work);
    addCard(workCards, "fig_NotesWaiting", QStringLiteral("待处理托运单"));
    addCard(workCards, "fig_BillsNotDeparted", QStringLiteral("未起运运输单"));
    addCard(workCards, "fig_BillsOnRoad", QStringLiteral("在途运输单"));
    addCard(workCards, "fig_CompletedToday", QStringLiteral("今日完成运输单"));

    // the tickets waiting per receiving place: a table and its chart; the bills on the road
    auto* lower = new QSplitter(Qt::Horizontal, this);
    auto* waiting = new QGroupBox(QStringLiteral("待配载作业票（按收货地）"), lower);
    waiting->setObjectName(QStringLiteral("grpTickets"));
    m_tickets = table("grdTicketsWaiting",
                      {QStringLiteral("收货地"), QStringLiteral("作业票"), QStringLiteral("件数"),
                       QStringLiteral("重量(kg)"), QStringLiteral("体积(m³)"),
                       QStringLiteral("最早办理"), QStringLiteral("已等待")},
                      waiting);
    m_tickets->setToolTip(QStringLiteral("点击一行查看该收货地待配载的作业票"));
    m_chart = new ChartPanel(QStringLiteral("chtPiecesWaiting"), waiting);
    m_chart->setToolTip(QString());
    auto* wl = new QVBoxLayout(waiting);
    auto* ws = new QSplitter(Qt::Vertical, waiting);
    ws->addWidget(m_tickets);
    ws->addWidget(m_chart);
    wl->addWidget(ws);
    auto* road = new QGroupBox(QStringLiteral("在途运输单（在途最久的在前）"), lower);
    road->setObjectName(QStringLiteral("grpRoad"));
    m_road = table("grdOnRoad",
                   {QStringLiteral("运输单号"), QStringLiteral("车号"), QStringLiteral("司机"),
                    QStringLiteral("收货地"), QStringLiteral("起运时间"), QStringLiteral("已在途"),
                    QStringLiteral("预计到达"), QStringLiteral("状况")},
                   road);
    m_road->setToolTip(QStringLiteral("点击一行在运输单完成处理中查看这张运输单"));
    auto* rl = new QVBoxLayout(road);
    rl->addWidget(m_road);
    // Both halves share the width equally.
    lower->setStretchFactor(0, 1);
    lower->setStretchFactor(1, 1);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(bar);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 4, 8, 8);
    body->addLayout(top);
    body->addWidget(m_problem);
    body->addWidget(today);
    body->addWidget(work);
    body->addWidget(lower, 1);
    l->addLayout(body, 1);

    // each figure opens the list behind it
    for (const char* name : {"fig_TodayNotes", "fig_TodayPieces", "fig_TodayWeight",
                             "fig_TodayVolume", "fig_TodayFreight"})
        connect(card(QLatin1String(name)), &QAbstractButton::clicked, this,
                [this] { openNotesOf(m_figures.day); });
    // Opens the notes of the same weekday seven days back.
    connect(m_lastWeek, &QToolButton::clicked, this,
            [this] { openNotesOf(m_figures.sameDayLastWeek); });
    connect(card(QStringLiteral("fig_NotesWaiting")), &QAbstractButton::clicked, this,
            &TF_jrgk::openNotesWaiting);
    // The work cards open the completion window on the status list that their figure counts.
    connect(card(QStringLiteral("fig_BillsNotDeparted")), &QAbstractButton::clicked, this,
            [this] { openBills(status::NotDeparted); });
    connect(card(QStringLiteral("fig_BillsOnRoad")), &QAbstractButton::clicked, this,
            [this] { openBills(status::Departed); });
    connect(card(QStringLiteral("fig_CompletedToday")), &QAbstractButton::clicked, this,
            &TF_jrgk::openCompletedToday);
    // Rows follow m_figures.ticketsWaiting in order, and the bounds check skips any row without a
    // figure behind it.
    connect(m_tickets, &QTableWidget::cellClicked, this, [this](int row) {
        if (row >= 0 && row < m_figures.ticketsWaiting.size())
            openTicketsWaiting(m_figures.ticketsWaiting[row].place);
    });
    connect(m_chart, &ChartPanel::categoryClicked, this, [this](int i) {
        // The bar after the twelfth is 其他, several places at once, so i < kChartPlaces keeps it
        // from opening a single place.
        if (i >= 0 && i < kChartPlaces && i < m_figures.ticketsWaiting.size())
            openTicketsWaiting(m_figures.ticketsWaiting[i].place);
    });
    // Opens the completion window on departed bills with the clicked bill selected.
    connect(m_road, &QTableWidget::cellClicked, this, [this](int row) {
        if (row >= 0 && row < m_figures.longestOnRoad.size())
            openBills(status::Departed, m_figures.longestOnRoad[row].moveId);
    });

    // read again after every save of the program and when the window comes to the front
    new ListRefresher(
        this, m_db, [] { return true; }, [this] { refresh(); });
    // Fills the figures once at construction.
    refresh();
}

// A linear search of the cards by object name that returns nullptr when none matches. The callers
// here use the result directly, so only names given to addCard may be asked for.
FigureCard* TF_jrgk::card(const QString& objectName) const {
    for (FigureCard* c : m_cards)
        if (c->objectName() == objectName)
            return c;
    return nullptr;
}

void TF_jrgk::chooseStation() {
    // The 全部服务站 item carries an empty place, so choosing it gives a scope with an empty place and
    // name. Any other item gives its place and its station name.
    m_scope = dashboard::Scope{
        m_station->currentData().toString(),
        m_station->currentData().toString().isEmpty() ? QString() : m_station->currentText()};
    refresh();
}

void TF_jrgk::refresh() {
    // One reading time serves the whole refresh; the heading, every wait and the late checks
    // measure against it.
    m_readAt = QDateTime::currentDateTime();
    dashboard::Figures f;
    m_error.clear();
    if (!dashboard::read(m_db, m_scope, m_readAt, &f, &m_error)) {
        f = dashboard::Figures(); // nothing shown as if it were a count
        // Keeps the dates for the headings even though the counts are zeroed. If the read is on a
        // Wednesday, sameDayLastWeek is the Wednesday before.
        f.day = m_readAt.date();
        f.sameDayLastWeek = f.day.addDays(-7);
    }
    m_figures = f;
    showFigures();
}

bool TF_jrgk::ownDocuments() const {
    // True only while the chosen scope's place equals the signed-in station's place.
    return m_scope.place == m_own.place;
}

// Checks the role first, then the place. The processing and completion windows list only the own
// station's documents, so they are refused for any other scope. why must point to a string, and it
// is written only on refusal.
bool TF_jrgk::mayOpen(Command c, QString* why) const {
    if (!roleMayUse(m_session.person().role, c)) {
        *why = QStringLiteral("您的角色（%1）不能打开“%2”。")
                   .arg(roleName(m_session.person().role), commandCaption(c));
        return false;
    }
    const bool workWindow = c == Command::ConsignmentProcessing || c == Command::Completion;
    if (workWindow && !ownDocuments()) {
        *why = QStringLiteral("“%1”只列出本站的单据。").arg(commandCaption(c));
        return false;
    }
    return true;
}

// Marks a card clickable or not and hands it the refusal reason; the click handlers still ask
// mayOpen again.
void TF_jrgk::link(FigureCard* c, Command command) {
    QString why;
    const bool may = mayOpen(command, &why);
    c->setLinked(may, why);
}

void TF_jrgk::showFigures() {
    const dashboard::Figures& f = m_figures;
    // With every station chosen, the heading names 全部服务站 only when the chooser exists; without a
    // chooser it carries no station at all.
    const QString station =
        m_scope.everyStation() ? (m_station ? kEveryStation : QString()) : m_scope.stationName;
    m_heading->setText(QStringLiteral("今日概况%1　%2年%3 %4 更新")
                           .arg(station.isEmpty() ? QString() : QStringLiteral(" — ") + station)
                           .arg(f.day.year())
                           .arg(dayText(f.day), m_readAt.toString(QStringLiteral("HH:mm"))));
    // The problem line shows only after a failed read, with the error after 数据没有读出.
    m_problem->setVisible(!m_error.isEmpty());
    m_problem->setText(m_error.isEmpty() ? QString() : QStringLiteral("数据没有读出：") + m_error);

    m_todayTitle->setText(QStringLiteral("今日收货（%1），与上周同日（%2）相比")
                              .arg(dayText(f.day), dayText(f.sameDayLastWeek)));
    m_lastWeek->setText(QStringLiteral("查看上周同日的托运单"));
    // Each today card gets two lines under its number: last week's value with its unit, and the
    // change from then to now as dashboard::changeText words it.
    const auto compare = [](const QString& before, qint64 now, qint64 then) {
        return QStringList{QStringLiteral("上周同日 %1").arg(before),
                           dashboard::changeText(now, then)};
    };
    const dashboard::DayTotals& t = f.today;
    const dashboard::DayTotals& w = f.lastWeek;
    card(QStringLiteral("fig_TodayNotes"))
        ->setFigure(QString::number(t.notes), QStringLiteral("票"),
                    compare(QStringLiteral("%1 票").arg(w.notes), t.notes, w.notes));
    card(QStringLiteral("fig_TodayPieces"))
        ->setFigure(QString::number(t.pieces), QStringLiteral("件"),
                    compare(QStringLiteral("%1 件").arg(w.pieces), t.pieces, w.pieces));
    card(QStringLiteral("fig_TodayWeight"))
        ->setFigure(dashboard::tenThousandthsText(t.weight), QStringLiteral("kg"),
                    compare(dashboard::tenThousandthsText(w.weight) + QStringLiteral(" kg"),
                            t.weight, w.weight));
    card(QStringLiteral("fig_TodayVolume"))
        ->setFigure(dashboard::tenThousandthsText(t.volume), QStringLiteral("m³"),
                    compare(dashboard::tenThousandthsText(w.volume) + QStringLiteral(" m³"),
                            t.volume, w.volume));
    card(QStringLiteral("fig_TodayFreight"))
        ->setFigure(
            dashboard::moneyText(t.freight), QStringLiteral("元"),
            compare(dashboard::moneyText(w.freight) + QStringLiteral(" 元"), t.freight, w.freight));
    // All five today cards open the same statistics window, so one permission check decides them
    // all.
    for (const char* name : {"fig_TodayNotes", "fig_TodayPieces", "fig_TodayWeight",
                             "fig_TodayVolume", "fig_TodayFreight"})
        link(card(QLatin1String(name)), Command::NoteStatistics);
    QString why;
    // The last-week button is disabled outright, with the reason as its tooltip, when the role may
    // not open note statistics.
    m_lastWeek->setEnabled(mayOpen(Command::NoteStatistics, &why));
    m_lastWeek->setToolTip(m_lastWeek->isEnabled() ? QString() : why);

    // Gives the caption followed by 已 and the wait for a valid time, and an empty line otherwise.
    const auto since = [this](const QDateTime& t, const QString& what) {
        return t.isValid() ? QStringLiteral("%1已 %2").arg(what, dashboard::waitText(t, m_readAt))
                           : QString();
    };
    QStringList notes{QStringLiteral("共 %1 件").arg(f.notesWaiting.pieces)};
    // The oldest line is added only when at least one note waits.
    if (f.notesWaiting.count > 0)
        notes << since(f.notesWaiting.oldest, QStringLiteral("最早的办理"));
    card(QStringLiteral("fig_NotesWaiting"))
        ->setFigure(QString::number(f.notesWaiting.count), QStringLiteral("票"), notes);
    link(card(QStringLiteral("fig_NotesWaiting")), Command::ConsignmentProcessing);
    QStringList notDeparted;
    if (f.billsNotDeparted.count > 0)
        notDeparted << since(f.billsNotDeparted.oldest, QStringLiteral("最早的制单"));
    card(QStringLiteral("fig_BillsNotDeparted"))
        ->setFigure(QString::number(f.billsNotDeparted.count), QStringLiteral("张"), notDeparted);
    link(card(QStringLiteral("fig_BillsNotDeparted")), Command::Completion);
    // late only against an arrival typed on the bill: a bill without one cannot be told late
    QStringList onRoad{f.billsWithDue > 0 || f.billsOnRoad.count == 0
                           ? QStringLiteral("其中晚点 %1 张").arg(f.billsLate)
                           : QStringLiteral("未填预计到达，晚点无从判断")};
    // With 5 bills on the road and 3 of them carrying a due time, the late line gets （2 张未填预计到达）
    // appended. With all 5 carrying one, nothing is appended, and with no bill on the road the
    // late-count wording is kept.
    if (f.billsWithDue > 0 && f.billsWithDue < f.billsOnRoad.count)
        onRoad.first() +=
            QStringLiteral("（%1 张未填预计到达）").arg(f.billsOnRoad.count - f.billsWithDue);
    if (f.billsOnRoad.count > 0)
        onRoad << since(f.billsOnRoad.oldest, QStringLiteral("最久的起运"));
    card(QStringLiteral("fig_BillsOnRoad"))
        ->setFigure(QString::number(f.billsOnRoad.count), QStringLiteral("张"), onRoad);
    link(card(QStringLiteral("fig_BillsOnRoad")), Command::Completion);
    card(QStringLiteral("fig_CompletedToday"))
        ->setFigure(QString::number(f.completedToday), QStringLiteral("张"),
                    {QStringLiteral("今天到达并完成")});
    link(card(QStringLiteral("fig_CompletedToday")), Command::BillStatistics);

    // tickets waiting per receiving place, most pieces first
    m_tickets->setRowCount(int(f.ticketsWaiting.size()));
    // Table rows and chart bars are built in one pass over the same list, so below kChartPlaces
    // row r and bar r name the same place.
    ChartData pieces;
    pieces.title = QStringLiteral("各收货地待配载件数");
    pieces.barName = QStringLiteral("件数");
    pieces.barAxis = QStringLiteral("件数");
    pieces.barsAcross = true;
    // setRowCount above has already dropped any rows left from an earlier refresh before these are
    // filled.
    for (int r = 0; r < f.ticketsWaiting.size(); ++r) {
        const dashboard::PlaceWaiting& p = f.ticketsWaiting[r];
        m_tickets->setItem(r, 0, cell(p.place));
        m_tickets->setItem(r, 1, cell(QString::number(p.tickets), true));
        m_tickets->setItem(r, 2, cell(QString::number(p.pieces), true));
        m_tickets->setItem(r, 3, cell(dashboard::tenThousandthsText(p.weight), true));
        m_tickets->setItem(r, 4, cell(dashboard::tenThousandthsText(p.volume), true));
        m_tickets->setItem(r, 5, cell(timeText(p.oldest)));
        m_tickets->setItem(r, 6, cell(dashboard::waitText(p.oldest, m_readAt)));
        // the chart holds a dozen places, the rest as one bar: every label stays whole
        if (r < kChartPlaces) {
            pieces.categories << p.place;
            pieces.tips << QStringLiteral(
                               "%1\n作业票 %2 张，%3 件，%4 kg，%5 m³\n最早办理 %6，已等待 %7")
                               .arg(p.place)
                               .arg(p.tickets)
                               .arg(p.pieces)
                               .arg(dashboard::tenThousandthsText(p.weight),
                                    dashboard::tenThousandthsText(p.volume), timeText(p.oldest),
                                    dashboard::waitText(p.oldest, m_readAt));
            pieces.bars << double(p.pieces);
        } else {
            // The first place past the dozen opens the 其他 bar at zero, and each further place adds
            // its pieces and rewrites the tip. With 15 places, rows 12, 13 and 14 add into 其他, and
            // the tip counts 3 places.
            if (r == kChartPlaces) {
                pieces.categories << QStringLiteral("其他");
                pieces.tips << QString();
                pieces.bars << 0;
            }
            pieces.bars.last() += double(p.pieces);
            pieces.tips.last() = QStringLiteral("其他 %1 个收货地，共 %2 件")
                                     .arg(r - kChartPlaces + 1)
                                     .arg(pieces.bars.last());
        }
    }
    m_tickets->resizeColumnsToContents();
    m_chart->setData(pieces);
    const bool browse = mayOpen(Command::TicketBrowser, &why);
    // The table stays enabled even for a role that may not browse tickets, and only the cursor
    // changes. A click from such a role is then refused silently by mayOpen in openTicketsWaiting.
    m_tickets->setEnabled(true);
    m_tickets->setCursor(browse ? Qt::PointingHandCursor : Qt::ArrowCursor);

    // the bills on the road longest, late ones said
    m_road->setRowCount(int(f.longestOnRoad.size()));
    for (int r = 0; r < f.longestOnRoad.size(); ++r) {
        const dashboard::RoadBill& b = f.longestOnRoad[r];
        // Lateness is judged against m_readAt, the same moment the wait columns use.
        const bool late = b.late(m_readAt);
        m_road->setItem(r, 0, cell(b.moveNo));
        m_road->setItem(r, 1, cell(b.truckNo));
        m_road->setItem(r, 2, cell(b.driver));
        m_road->setItem(r, 3, cell(b.place));
        m_road->setItem(r, 4, cell(timeText(b.departed)));
        m_road->setItem(r, 5, cell(dashboard::waitText(b.departed, m_readAt)));
        m_road->setItem(r, 6, cell(timeText(b.due)));
        // Three states: a late bill shows how long it is past its due time, a bill that is not
        // late but has a due time reads 正常, and a bill with no due time says so.
        QTableWidgetItem* state =
            cell(late ? QStringLiteral("晚点 %1").arg(dashboard::waitText(b.due, m_readAt))
                 : b.due.isValid() ? QStringLiteral("正常")
                                   : QStringLiteral("未填预计到达"));
        if (late) {
            QFont bold = state->font();
            bold.setBold(true);
            state->setFont(bold);
        }
        m_road->setItem(r, 7, state);
    }
    m_road->resizeColumnsToContents();
}

// --- the lists behind ----------------------------------------------------------------------------

} // namespace freight
