#include <QAbstractBarSeries>
#include <QAbstractButton>
#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/status.h"
#include "core/workflow/demo_documents.h"
#include "core/workflow/road.h"
#include "print/number_text.h"
#include "support/dashboard_fixture.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/accounts/statistics_windows.h"
#include "ui/app/dashboard_window.h"
#include "ui/app/main_window.h"
#include "ui/app/navigation_map.h"
#include "ui/common/chart_panel.h"

using namespace freight;
using freight::test::DashboardFixture;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// The fixture's documents around today, in the program's main window, logged in as asked.
struct Fixture {
    explicit Fixture(Role role = Role::Admin) {
        DashboardFixture::fill(t.db(), QDate::currentDate());
        test::copyProgramAssets(t.programDir());
        main = std::make_unique<TF_Main>(t.db(), t.settings(), TF_Main::Options{false, false});
        main->session().setPerson(Actor{9, "wang", "王站长", role, {}});
        main->applyRights();
        main->resize(1500, 950);
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get()))
            qFatal("main window not shown");
    }
    // The dashboard opened the way a person opens it: the button on the navigation map.
    TF_jrgk* openDashboard() {
        main->runCommand(Command::NavigationMap);
        auto* map = qobject_cast<TF_guide*>(main->openWindow(Command::NavigationMap));
        auto* button = map ? map->findChild<QToolButton*>("img_Dashboard") : nullptr;
        if (!button)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        auto* d = qobject_cast<TF_jrgk*>(main->openWindow(Command::Dashboard));
        return d && QTest::qWaitForWindowExposed(d) ? d : nullptr;
    }
    // The window of a command, as the frame shows it.
    template <typename W = QWidget> W* shown(Command c) {
        QWidget* w = main->openWindow(c);
        return w && w->isVisible() ? qobject_cast<W*>(w) : nullptr;
    }
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<TF_Main> main;
};

// The values of one field over every row of a grid, however its model reads them.
QStringList fieldValues(QTableView* grid, const QString& field) {
    QAbstractItemModel* m = grid->model();
    while (m->canFetchMore({}))
        m->fetchMore({});
    int column = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (columnField(m, c).compare(field, Qt::CaseInsensitive) == 0)
            column = c;
    QStringList values;
    for (int r = 0; column >= 0 && r < m->rowCount(); ++r)
        values << m->index(r, column).data(Qt::EditRole).toString();
    values.sort();
    return values;
}

QStringList tableColumn(QTableWidget* t, int column) {
    QStringList values;
    for (int r = 0; r < t->rowCount(); ++r)
        values << (t->item(r, column) ? t->item(r, column)->text() : QString());
    return values;
}

void clickRow(QTableWidget* t, int row) {
    const QRect r = t->visualItemRect(t->item(row, 0));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
}

// A choice made in a combo box's list, as a person makes it.
void choose(QComboBox* box, const QString& text) {
    box->showPopup();
    QAbstractItemView* view = box->view();
    QTRY_VERIFY(view->isVisible());
    const int row = box->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    const QModelIndex i = view->model()->index(row, box->modelColumn());
    view->scrollTo(i);
    // near the start of the item's text: a narrow box's list may be narrower than its rows
    const QRect item = view->visualRect(i);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(item.left() + 8, item.center().y()));
    QTRY_VERIFY(!view->isVisible());
}

} // namespace

class TestDashboard : public QObject {
    Q_OBJECT
private slots:
    void figuresAsCounted();
    void eachFigureOpensItsList_data();
    void eachFigureOpensItsList();
    void followsSaves();
    void rolesOpenWhatTheyMay_data();
    void rolesOpenWhatTheyMay();
    void anAdministratorChoosesTheStation();
    void theDemoDataAgreesWithItsLists();
};

// The figures of every station's documents (the embedded file, or a server that names no
// station), each against the hand count of the fixture; the chart's bars the same counts.
void TestDashboard::figuresAsCounted() {
    Fixture f;
    TF_jrgk* d = f.openDashboard();
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QString("今日概况"));
    const auto value = [d](const char* name) { return d->card(QLatin1String(name))->value(); };
    QCOMPARE(value("fig_TodayNotes"), QString("3"));
    QCOMPARE(value("fig_TodayPieces"), QString("19"));
    QCOMPARE(value("fig_TodayWeight"), QString("70.75"));
    QCOMPARE(value("fig_TodayVolume"), QString("5.75"));
    QCOMPARE(value("fig_TodayFreight"), QString("700.35"));
    // beside each, the same weekday last week
    QCOMPARE(d->card("fig_TodayNotes")->details(), (QStringList{"上周同日 3 票", "持平"}));
    QCOMPARE(d->card("fig_TodayPieces")->details(), (QStringList{"上周同日 12 件", "+58%"}));
    QCOMPARE(d->card("fig_TodayFreight")->details(), (QStringList{"上周同日 180.55 元", "+288%"}));
    QCOMPARE(value("fig_NotesWaiting"), QString("4"));
    QCOMPARE(d->card("fig_NotesWaiting")->details().value(0), QString("共 25 件"));
    QCOMPARE(value("fig_BillsNotDeparted"), QString("3"));
    QCOMPARE(value("fig_BillsOnRoad"), QString("3"));
    // bill 8 has no planned arrival: it is not counted late
    QCOMPARE(d->card("fig_BillsOnRoad")->details().value(0),
             QString("其中晚点 1 张（1 张未填预计到达）"));
    QCOMPARE(value("fig_CompletedToday"), QString("3"));

    auto* tickets = d->findChild<QTableWidget*>("grdTicketsWaiting");
    QCOMPARE(tableColumn(tickets, 0), (QStringList{"广州", "上海", "北京"}));
    QCOMPARE(tableColumn(tickets, 1), (QStringList{"1", "2", "1"}));
    QCOMPARE(tableColumn(tickets, 2), (QStringList{"20", "10", "8"}));
    QCOMPARE(tableColumn(tickets, 3), (QStringList{"100", "32.5", "30"}));
    QCOMPARE(tableColumn(tickets, 4), (QStringList{"2.25", "0.8", "0.75"}));
    auto* road = d->findChild<QTableWidget*>("grdOnRoad");
    QCOMPARE(tableColumn(road, 0), (QStringList{"NO.8", "NO.3", "NO.4"}));
    QCOMPARE(tableColumn(road, 7).value(0), QString("未填预计到达"));
    QVERIFY(tableColumn(road, 7).value(1).startsWith("晚点"));
    QCOMPARE(tableColumn(road, 7).value(2), QString("正常"));

    // the chart of the pieces waiting: the largest on top
    ChartPanel* chart = d->piecesChart();
    const QList<QAbstractSeries*> series = chart->chart()->series();
    QCOMPARE(series.size(), 1);
    QBarSet* set = static_cast<QAbstractBarSeries*>(series.first())->barSets().first();
    QList<double> bottomUp;
    for (int i = 0; i < set->count(); ++i)
        bottomUp << set->at(i);
    QCOMPARE(bottomUp, (QList<double>{8, 10, 20}));
    // the values of a bar under the mouse
    QTest::mouseMove(chart->view()->viewport(), chart->categoryCenter(1));
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains("上海") &&
                 QToolTip::text().contains("作业票 2 张，10 件，32.5 kg，0.8 m³"),
             qPrintable(QToolTip::text()));
    test::saveShot(f.main.get(), "dashboard");
}

void TestDashboard::eachFigureOpensItsList_data() {
    QTest::addColumn<QString>("target"); // the card, button or table row clicked
    QTest::addColumn<int>("command");    // the window it opens
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("today's notes")
        << "fig_TodayFreight" << int(Command::NoteStatistics) << "DBGridEhMAIN"
        << "Otrans_NO" << QStringList{"NO.1", "NO.2", "NO.5"};
    QTest::newRow("last week's notes")
        << "btnLastWeekNotes" << int(Command::NoteStatistics) << "DBGridEhMAIN"
        << "Otrans_NO" << QStringList{"NO.6", "NO.7", "NO.8"};
    QTest::newRow("notes waiting")
        << "fig_NotesWaiting" << int(Command::ConsignmentProcessing) << "grd_main"
        << "Otrans_id" << QStringList{"1", "3", "8", "9"};
    QTest::newRow("bills not departed")
        << "fig_BillsNotDeparted" << int(Command::Completion) << "grdMove_order"
        << "Move_NO" << QStringList{"NO.1", "NO.10", "NO.2"};
    QTest::newRow("bills on the road")
        << "fig_BillsOnRoad" << int(Command::Completion) << "grdMove_order"
        << "Move_NO" << QStringList{"NO.3", "NO.4", "NO.8"};
    QTest::newRow("completed today")
        << "fig_CompletedToday" << int(Command::BillStatistics) << "grdMove_order"
        << "Move_NO" << QStringList{"NO.5", "NO.7", "NO.9"};
    QTest::newRow("tickets waiting for 上海")
        << "grdTicketsWaiting:1" << int(Command::TicketBrowser) << "GrdDetail"
        << "ticket_id" << QStringList{"1", "2"};
    QTest::newRow("the bill on the road longest")
        << "grdOnRoad:0" << int(Command::Completion) << "grdMove_order"
        << "Move_NO" << QStringList{"NO.3", "NO.4", "NO.8"};
}

// A click on a figure opens the list behind it with its filter set: the list holds exactly
// the documents the figure counted, whatever the window showed before.
void TestDashboard::eachFigureOpensItsList() {
    QFETCH(QString, target);
    QFETCH(int, command);
    QFETCH(QString, grid);
    QFETCH(QString, field);
    QFETCH(QStringList, listed);
    Fixture f;
    const auto c = Command(command);
    // the list's window open before, on other criteria
    f.main->runCommand(c);
    QWidget* before = f.shown(c);
    QVERIFY(before);
    if (auto* status = before->findChild<QComboBox*>("cbxStaTus"))
        choose(status, status->findText("已完成") >= 0 && !target.contains("Completed")
                           ? "已完成"
                           : status->itemText(0));
    if (auto* arrived = before->findChild<QAbstractButton*>("RadioGroup1_2"))
        QTest::mouseClick(arrived, Qt::LeftButton);
    for (const char* name : {"cbo_Rece_addr_select", "cbxFRece_addr", "cbxFSend_addr"})
        if (auto* place = before->findChild<QComboBox*>(name);
            place && place->findText("上海") >= 0)
            choose(place, "上海");
    for (const char* name : {"dtpFAdd_date", "DateTimePicker1", "dtpAdd_date", "dtpAdd_dateEND"})
        if (auto* day = before->findChild<QDateEdit*>(name))
            day->setDate(QDate::currentDate().addDays(-30));

    TF_jrgk* d = f.openDashboard();
    QVERIFY(d);
    if (target.contains(':')) {
        auto* table = d->findChild<QTableWidget*>(target.section(':', 0, 0));
        QVERIFY(table);
        clickRow(table, target.section(':', 1).toInt());
    } else {
        auto* button = d->findChild<QAbstractButton*>(target);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
    QTRY_VERIFY(f.shown(c));
    QWidget* w = f.shown(c);
    QCOMPARE(w, before); // the open window, brought to the front
    QTRY_COMPARE(f.main->mdiArea()->activeSubWindow()->widget(), w);
    auto* list = w->findChild<QTableView*>(grid);
    QVERIFY(list);
    QTRY_COMPARE(fieldValues(list, field), listed);
    if (target == QLatin1String("grdOnRoad:0")) {
        // the bill clicked is the current one
        const QModelIndex current = list->currentIndex();
        QVERIFY(current.isValid());
        int noColumn = -1;
        for (int col = 0; col < list->model()->columnCount(); ++col)
            if (columnField(list->model(), col).compare("Move_NO", Qt::CaseInsensitive) == 0)
                noColumn = col;
        QCOMPARE(list->model()->index(current.row(), noColumn).data().toString(), QString("NO.8"));
    }
}

// The figures follow every save of the program, as the lists do.
void TestDashboard::followsSaves() {
    Fixture f;
    TF_jrgk* d = f.openDashboard();
    QVERIFY(d);
    QCOMPARE(d->card("fig_NotesWaiting")->value(), QString("4"));
    QString error;
    QVERIFY2(road::processNote(f.t.db(), f.t.session(), 1, &error),
             qPrintable(error)); // note 1 to 上海, three pieces
    QTRY_COMPARE(d->card("fig_NotesWaiting")->value(), QString("3"));
    QTRY_COMPARE(tableColumn(d->findChild<QTableWidget*>("grdTicketsWaiting"), 2),
                 (QStringList{"20", "13", "8"}));
    QVERIFY(road::departBill(f.t.db(), f.t.session(), 1, &error));
    QTRY_COMPARE(d->card("fig_BillsOnRoad")->value(), QString("4"));
    QCOMPARE(d->card("fig_BillsNotDeparted")->value(), QString("2"));
}

void TestDashboard::rolesOpenWhatTheyMay_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<QStringList>("linked");
    QTest::addColumn<QStringList>("notLinked");
    const QStringList today = {"fig_TodayNotes", "fig_TodayFreight"};
    const QStringList work = {"fig_NotesWaiting", "fig_BillsNotDeparted", "fig_BillsOnRoad"};
    QTest::newRow("只读") << int(Role::ReadOnly) << (today + QStringList{"fig_CompletedToday"})
                          << work;
    QTest::newRow("财务") << int(Role::Finance) << (today + QStringList{"fig_CompletedToday"})
                          << work;
    QTest::newRow("调度员") << int(Role::Dispatch) << work
                            << (today + QStringList{"fig_CompletedToday"});
    QTest::newRow("录单员") << int(Role::Entry) << QStringList{}
                            << (today + work + QStringList{"fig_CompletedToday"});
}

// Every role sees the day at a glance; a figure opens its list only for a role that may use
// that list, and says why not otherwise.
void TestDashboard::rolesOpenWhatTheyMay() {
    QFETCH(int, role);
    QFETCH(QStringList, linked);
    QFETCH(QStringList, notLinked);
    Fixture f{Role(role)};
    QVERIFY(f.main->menuAction(Command::Dashboard)->isEnabled());
    TF_jrgk* d = f.openDashboard();
    QVERIFY(d);
    QCOMPARE(d->card("fig_TodayNotes")->value(), QString("3"));
    for (const QString& name : linked)
        QVERIFY2(d->card(name)->isLinked(), qPrintable(name));
    for (const QString& name : notLinked) {
        FigureCard* c = d->card(name);
        QVERIFY2(!c->isLinked(), qPrintable(name));
        QVERIFY2(c->toolTip().contains(roleName(Role(role))), qPrintable(c->toolTip()));
        QTest::mouseClick(c, Qt::LeftButton);
    }
    // nothing opened but what may be, nothing refused with a message
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    for (Command c : {Command::NoteStatistics, Command::ConsignmentProcessing, Command::Completion,
                      Command::BillStatistics})
        QCOMPARE(f.shown(c) != nullptr, false);
    // the job tickets waiting are everyone's to browse
    clickRow(d->findChild<QTableWidget*>("grdTicketsWaiting"), 0);
    QTRY_VERIFY(f.shown(Command::TicketBrowser));
    QTRY_COMPARE(fieldValues(f.shown(Command::TicketBrowser)->findChild<QTableView*>("GrdDetail"),
                             "ticket_id"),
                 QStringList{"3"});
}

// On a shared server the installation's own station is shown, and an administrator may choose
// another or every station; the embedded file holds one station's work and offers no choice.
void TestDashboard::anAdministratorChoosesTheStation() {
    UiHarness ui;
    TestDatabase t;
    DashboardFixture::fill(t.db(), QDate::currentDate());
    DatabaseSettings named = t.db().settings();
    named.station = QStringLiteral("北京朝阳服务站");
    Database db(named);
    QVERIFY(db.open());
    TF_jrgk d(db, t.session(), [](Command) { return nullptr; });
    d.resize(1300, 900);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* station = d.findChild<QComboBox*>("cbxStation");
    if (db.settings().isEmbedded()) {
        QVERIFY(!station);
        QCOMPARE(d.card("fig_TodayNotes")->value(), QString("3"));
        return;
    }
    QVERIFY(station);
    QCOMPARE(station->currentText(), QString("北京朝阳服务站"));
    QCOMPARE(d.card("fig_TodayNotes")->value(), QString("2"));
    QVERIFY(d.card("fig_NotesWaiting")->isLinked());
    choose(station, "上海浦东服务站");
    QCOMPARE(d.card("fig_TodayNotes")->value(), QString("1"));
    QCOMPARE(d.card("fig_NotesWaiting")->value(), QString("1"));
    // the work windows list this installation's own documents only
    QVERIFY(!d.card("fig_NotesWaiting")->isLinked());
    QVERIFY(d.card("fig_NotesWaiting")->toolTip().contains("只列出本站的单据"));
    QVERIFY(d.card("fig_TodayNotes")->isLinked());
    choose(station, "全部服务站");
    QCOMPARE(d.card("fig_TodayNotes")->value(), QString("3"));
    QCOMPARE(d.card("fig_BillsOnRoad")->value(), QString("3"));
    // a clerk of the station has no choice
    UiSession li(Actor{3, "li", "李", Role::Dispatch, {}});
    TF_jrgk clerk(db, li, [](Command) { return nullptr; });
    QVERIFY(!clerk.findChild<QComboBox*>("cbxStation"));
    QCOMPARE(clerk.card("fig_TodayNotes")->value(), QString("2"));
}

// On the demo data, as a station manager's morning goes: the day at a glance from the menu,
// then a click on each figure; every list holds as many documents as its figure says.
void TestDashboard::theDemoDataAgreesWithItsLists() {
    UiHarness ui;
    TestDatabase t(false);
    QString error;
    QVERIFY2(demo::seed(t.db(), &error) &&
                 demo::seedDocuments(t.db(), t.session(), nullptr, &error),
             qPrintable(error));
    test::copyProgramAssets(t.programDir());
    TF_Main main(t.db(), t.settings(), TF_Main::Options{false, false});
    main.applyRights();
    main.resize(1500, 950);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QMenuBar* bar = main.menuBar();
    QAction* stats = nullptr;
    for (QAction* a : bar->actions())
        if (a->text().startsWith(QString("综合统计"))) // and its Alt+letter
            stats = a;
    QVERIFY(stats);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(stats).center());
    QTRY_VERIFY(stats->menu()->isVisible());
    QTest::mouseClick(stats->menu(), Qt::LeftButton, {},
                      stats->menu()->actionGeometry(main.menuAction(Command::Dashboard)).center());
    QTRY_VERIFY(qobject_cast<TF_jrgk*>(main.openWindow(Command::Dashboard)));
    auto* d = qobject_cast<TF_jrgk*>(main.openWindow(Command::Dashboard));
    QVERIFY(QTest::qWaitForWindowExposed(d));
    test::saveShot(&main, "dashboard-demo");
    // six notes wait for 审核; of the 18 tickets the five bills carry 9 (two each, the last one)
    QCOMPARE(d->card("fig_NotesWaiting")->value(), QString("6"));
    int waitingTickets = 0;
    for (const dashboard::PlaceWaiting& p : d->figures().ticketsWaiting)
        waitingTickets += int(p.tickets);
    QCOMPARE(waitingTickets, 9);

    const auto rows = [&main](Command c, const char* grid) {
        QWidget* w = main.openWindow(c);
        auto* list = w ? w->findChild<QTableView*>(grid) : nullptr;
        if (!list)
            return -1;
        while (list->model()->canFetchMore({}))
            list->model()->fetchMore({});
        return list->model()->rowCount();
    };
    const struct {
        const char* card;
        Command command;
        const char* grid;
    } figures[] = {{"fig_TodayNotes", Command::NoteStatistics, "DBGridEhMAIN"},
                   {"fig_NotesWaiting", Command::ConsignmentProcessing, "grd_main"},
                   {"fig_BillsNotDeparted", Command::Completion, "grdMove_order"},
                   {"fig_BillsOnRoad", Command::Completion, "grdMove_order"},
                   {"fig_CompletedToday", Command::BillStatistics, "grdMove_order"}};
    for (const auto& fig : figures) {
        main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(d->parentWidget()));
        QTest::mouseClick(d->card(QLatin1String(fig.card)), Qt::LeftButton);
        QTRY_VERIFY(main.openWindow(fig.command));
        QTRY_COMPARE(rows(fig.command, fig.grid),
                     d->card(QLatin1String(fig.card))->value().toInt());
    }
    auto* tickets = d->findChild<QTableWidget*>("grdTicketsWaiting");
    for (int r = 0; r < tickets->rowCount(); ++r) {
        main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(d->parentWidget()));
        clickRow(tickets, r);
        QTRY_COMPARE(rows(Command::TicketBrowser, "GrdDetail"),
                     tickets->item(r, 1)->text().toInt());
    }
    QVERIFY2(ui.prompts().prompts.isEmpty(), qPrintable(ui.prompts().lastText()));
}

QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
