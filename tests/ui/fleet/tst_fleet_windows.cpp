/*
 * Drives the vehicle window TF_truck over the seeded demo vehicles through opening, adding a
 * vehicle and then its driver, refusing a duplicate number, editing, deleting, searching, and the
 * performance and driver sub-windows. Each test builds a Fixture, clicks toolbar buttons and reads
 * back the fields, the grids by column title, the prompt texts, and row counts in the database. A
 * sub-window that opens modally is driven by the callback given to setModalDriver. That callback
 * gets the window, works it, and usually closes it, and the test checks the main window
 * afterwards. Answers queued in prompts().answers before a click decide how a yes/no prompt is
 * answered.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/modal.h"
#include "ui/fleet/driver_window.h"
#include "ui/fleet/truck_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// The vehicle window over the demo vehicles: 京A12345 (id 1, two drivers), 京B67890,
// 沪C24680 and 粤A13579 (id 4, the newest).
struct Fixture {
    // The flag passed to TestDatabase comes before demo::seed. A window that is not exposed in
    // time only logs a warning, and the test goes on.
    Fixture() : t(false) {
        demo::seed(t.db());
        w = std::make_unique<TF_truck>(t.db(), t.session(), t.settings());
        w->resize(1200, 800);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
    }
    // Resetting the modal driver with an empty callback means no lambda that captured this fixture
    // by reference stays installed after the fixture is gone.
    ~Fixture() { setModalDriver({}); }
    template <typename T = QLineEdit> T* c(const char* name) { return w->findChild<T*>(name); }
    void click(const char* button) { w->toolButton(button)->click(); }
    // Setting the current index alone does not emit clicked, so the signal is emitted by hand. The
    // tests rely on the window reacting to it: after choose(3) the fields and the driver grid show
    // 京A12345.
    void choose(int row) {
        auto* list = c<QTableView>("grdtruck_info");
        list->setCurrentIndex(list->model()->index(row, 0));
        emit list->clicked(list->model()->index(row, 0));
    }
    void fill(const QString& no) {
        c("edt_truck_no")->setText(no);
        c("edt_truck_form")->setText("厢式货车");
        c("edt_length")->setText("9.6");
        c("edt_width")->setText("2.3");
        c("edt_weight")->setText("10");
        c<QComboBox>("cbo_fbzk")->setEditText("全封");
        c("edt_xingshi")->setText("120105012345");
    }
    // Gathers every row of each visible column whose header equals the title, top to bottom. A
    // title that matches no column gives an empty list, and hidden columns never count even if
    // their title matches.
    QStringList column(const char* grid, const QString& title) {
        QStringList values;
        auto* g = c<QTableView>(grid);
        for (int col = 0; col < g->model()->columnCount(); ++col)
            if (!g->isColumnHidden(col) &&
                g->model()->headerData(col, Qt::Horizontal).toString() == title)
                for (int r = 0; r < g->model()->rowCount(); ++r)
                    values << g->model()->index(r, col).data().toString();
        return values;
    }
    // Members are built in declaration order, so ui exists before t, and the window w is destroyed
    // first while t and ui are still alive.
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<TF_truck> w;
};

// Does the same as Fixture::c, but for the sub-window handed to a setModalDriver callback.
template <typename T = QLineEdit> T* in(QWidget& w, const char* name) {
    return w.findChild<T*>(name);
}

} // namespace

class TestFleetWindows : public QObject {
    Q_OBJECT
private slots:
    void opensOnNewestVehicle();
    void newVehicleThenItsDriver();
    void duplicateNumberRefusedOnlyWhenAdding();
    void editShowsNewestAfterwards();
    void deleteAsksAndKeepsBills();
    void searchFindsByPartOfNumber();
    void performanceBrowserShowsBillsAndTickets();
    void driverWindowEditAndDelete();
};

void TestFleetWindows::opensOnNewestVehicle() {
    Fixture f;
    QCOMPARE(f.w->windowTitle(), QString("车辆管理"));
    // The window opens on the vehicle with the highest id, 4, and the grid lists vehicles from
    // newest to oldest.
    QCOMPARE(f.c("edt_truck_no")->text(), QString("粤A13579"));
    QCOMPARE(f.c("edt_truck_id")->text(), QString("4"));
    QCOMPARE(f.column("grdDriv_infor", "司机姓名"), QStringList{"林建华"});
    QCOMPARE(f.c("edt_sjid")->text(), QString("5"));
    QVERIFY(!f.c<QPushButton>("btnDetail")->isEnabled()); // no bills yet
    QVERIFY(f.c<QPushButton>("btnDriver")->isEnabled());
    // In browse state the field panel is disabled and stays so until a command such as Edit
    // enables it.
    QVERIFY(!f.c<QWidget>("pnlFields")->isEnabled());
    QCOMPARE(f.column("grdtruck_info", "车牌号码"),
             (QStringList{"粤A13579", "沪C24680", "京B67890", "京A12345"}));
    f.choose(3);
    QCOMPARE(f.c("edt_truck_no")->text(), QString("京A12345"));
    QCOMPARE(f.column("grdDriv_infor", "司机姓名"), (QStringList{"田晓东", "马春生"}));
    test::saveShot(f.w.get(), "vehicles");
}

void TestFleetWindows::newVehicleThenItsDriver() {
    Fixture f;
    f.click("New_ToolButton");
    QVERIFY(f.w->isAdding());
    // The proposed id is one past the four demo vehicles.
    QCOMPARE(f.c("edt_truck_id")->text(), QString("5"));
    QVERIFY(f.c("edt_truck_no")->text().isEmpty());
    QVERIFY(!f.c<QPushButton>("btnDriver")->isEnabled());
    f.fill("津C55555");
    bool driverWindowShown = false;
    // QVERIFY and QCOMPARE inside this lambda only return from the lambda, so driverWindowShown is
    // checked after the save to prove the callback ran at all.
    setModalDriver([&](QWidget& window) {
        auto* sj = qobject_cast<TF_sj*>(&window);
        QVERIFY(sj);
        driverWindowShown = true;
        QCOMPARE(in(window, "edt_truck_no")->text(), QString("津C55555"));
        QCOMPARE(sj->shownDriverId(), 0); // a new vehicle has no drivers
        sj->toolButton("New_ToolButton")->click();
        // The demo drivers of all vehicles take ids up to 5; the opening test sees 5 on vehicle 4,
        // so the next id is 6.
        QCOMPARE(in(window, "edt_sjid")->text(), QString("6")); // counted over all vehicles
        in(window, "edt_sj_name")->setText("赵师傅");
        in(window, "edt_sj_sfz")->setText("120105198001011234");
        in(window, "edt_sj_jsz")->setText("120105198001011234");
        in(window, "edt_phone")->setText("13800001111");
        sj->toolButton("Save_ToolButton")->click();
        QCOMPARE(f.ui.prompts().lastText(), QString("司机信息添加成功！"));
        QCOMPARE(in(window, "edt_sj_name")->text(), QString("赵师傅"));
        sj->toolButton("TBtnClose")->click();
    });
    f.click("Save_ToolButton");
    QVERIFY(driverWindowShown);
    // The success prompt is one text with a carriage return between its two sentences, and it must
    // match exactly.
    QVERIFY(f.ui.prompts().texts().contains("车辆信息添加成功！\r请添加本车的司机信息！"));
    QVERIFY(!f.w->isEditState());
    QCOMPARE(f.t.count("truck_info", "truck_id = 5 AND truck_no = '津C55555' AND length = 9.6"), 1);
    // the driver is stored with the vehicle, with no sex chosen, and listed after the close
    QCOMPARE(f.t.count("Driv_infor", "sj_id = 6 AND truck_id = 5 AND sj_sex = ''"), 1);
    QCOMPARE(f.column("grdDriv_infor", "司机姓名"), QStringList{"赵师傅"});
    QCOMPARE(f.c("edt_sjid")->text(), QString("6"));
    QVERIFY(f.c<QPushButton>("btnDriver")->isEnabled());
}

void TestFleetWindows::duplicateNumberRefusedOnlyWhenAdding() {
    Fixture f;
    f.click("New_ToolButton");
    f.fill("京A12345");
    f.click("Save_ToolButton");
    // A number already stored is refused while adding. The window stays in adding state and puts
    // focus back on the number field.
    QCOMPARE(f.ui.prompts().lastText(), QString("库中已有此车辆信息！"));
    QVERIFY(f.w->isAdding());
    QCOMPARE(f.w->focusWidget(), f.c("edt_truck_no"));
    // a licence number with a dash: refused when adding
    f.fill("津C55555");
    f.c("edt_xingshi")->setText("1201-05");
    f.click("Save_ToolButton");
    QCOMPARE(f.ui.prompts().lastText(), QString("输入的数字有非法字符!"));
    // Neither refused save added a row; the four demo vehicles are all that is stored.
    QCOMPARE(f.t.count("truck_info"), 4);
    f.click("Cancel_ToolButton");
    QVERIFY(!f.w->isEditState());
    // Cancel returns to browsing and shows the newest vehicle again.
    QCOMPARE(f.c("edt_truck_no")->text(), QString("粤A13579"));
}

void TestFleetWindows::editShowsNewestAfterwards() {
    Fixture f;
    f.choose(3); // 京A12345
    f.click("Edit_ToolButton");
    QVERIFY(f.c<QWidget>("pnlFields")->isEnabled());
    // The same checks that refused these values in duplicateNumberRefusedOnlyWhenAdding let them
    // through in edit mode.
    f.c("edt_truck_no")->setText("京B67890"); // a stored number is accepted when editing
    f.c("edt_xingshi")->setText("1101-05");   // and so is a dash
    f.click("Save_ToolButton");
    QCOMPARE(f.ui.prompts().lastText(), QString("车辆数据已修改！"));
    QCOMPARE(
        f.t.count("truck_info", "truck_id = 1 AND truck_no = '京B67890' AND xingshi = '1101-05'"),
        1);
    QCOMPARE(f.c("edt_truck_no")->text(), QString("粤A13579")); // the newest, not the one edited
    QVERIFY(!f.c<QWidget>("pnlFields")->isEnabled());
}

void TestFleetWindows::deleteAsksAndKeepsBills() {
    Fixture f;
    // One bill for 京A12345 is enough to enable the performance button and to check that deleting
    // the vehicle leaves its bills.
    QVERIFY(f.t.db().exec("INSERT INTO Move_order (Move_ID, Move_NO, truck_no, status) VALUES (1, "
                          "'NO.1', '京A12345', '已完成')"));
    f.choose(3);
    QVERIFY(f.c<QPushButton>("btnDetail")->isEnabled());
    f.click("Delete_ToolButton");
    QVERIFY(f.w->isDeleting());
    // The first queued answer is No: the delete prompt is shown, nothing is deleted, and the
    // window stays in deleting state.
    f.ui.prompts().answers = {false};
    f.click("Save_ToolButton");
    QCOMPARE(f.ui.prompts().lastText(), QString("确实要删除此车辆的信息？"));
    QVERIFY(f.w->isDeleting());
    QCOMPARE(f.t.count("truck_info"), 4);
    f.ui.prompts().answers = {true};
    f.click("Save_ToolButton");
    QCOMPARE(f.ui.prompts().lastText(), QString("车辆信息已删除！"));
    QVERIFY(!f.w->isEditState());
    QCOMPARE(f.t.count("truck_info", "truck_id = 1"), 0);
    // The vehicle's drivers go with it, while the Move_order row stays.
    QCOMPARE(f.t.count("Driv_infor", "truck_id = 1"), 0);
    QCOMPARE(f.t.count("Move_order"), 1);
    QCOMPARE(f.c("edt_truck_no")->text(), QString("粤A13579"));
}

void TestFleetWindows::searchFindsByPartOfNumber() {
    Fixture f;
    setModalDriver([&](QWidget& window) {
        auto* ss = qobject_cast<TF_ss*>(&window);
        QVERIFY(ss);
        QCOMPARE(in(window, "edtResult")->text(), QString("粤A13579")); // the newest at first
        auto* ok = in<QPushButton>(window, "btnOk");
        in(window, "edtSearch")->setText("无'");
        ss->search();
        QCOMPARE(f.ui.prompts().prompts.at(0).text,
                 QString("select truck_no,truck_id from truck_info where truck_no like '%无'%'"));
        QCOMPARE(f.ui.prompts().lastText(), QString("没有相应信息！"));
        QVERIFY(in(window, "edtResult")->text().isEmpty());
        QVERIFY(!ok->isEnabled());
        // Among the demo numbers, only 沪C24680 contains C2. A single hit fills edtResult and
        // enables OK, and clicking OK closes the search so the main window shows that vehicle.
        in(window, "edtSearch")->setText("C2");
        ss->search();
        QCOMPARE(in(window, "edtResult")->text(), QString("沪C24680"));
        QVERIFY(ok->isEnabled());
        ok->click();
    });
    f.click("Find_ToolButton");
    QCOMPARE(f.c("edt_truck_no")->text(), QString("沪C24680"));
    QCOMPARE(f.column("grdDriv_infor", "司机姓名"), QStringList{"吴海燕"});
    // a % typed is a character like any other
    setModalDriver([&](QWidget& window) {
        in(window, "edtSearch")->setText("%");
        qobject_cast<TF_ss*>(&window)->search();
        QCOMPARE(f.ui.prompts().lastText(), QString("没有相应信息！"));
    });
    f.click("Find_ToolButton");
}

void TestFleetWindows::performanceBrowserShowsBillsAndTickets() {
    Fixture f;
    // Two bills for 京A12345: NO.1 with 上海 and NO.2 with no tickets. Move_ticket links tickets 3
    // and 4 to bill 1.
    QVERIFY(f.t.db().exec("INSERT INTO Move_order (Move_ID, Move_NO, truck_no, Rece_addr, sj_name, "
                          "Tatl_fund, status) "
                          "VALUES (1, 'NO.1', '京A12345', '上海', '马春生', 500, '已完成'), "
                          "(2, 'NO.2', '京A12345', '广州', '田晓东', 800, '未起运')"));
    QVERIFY(f.t.db().exec(
        "INSERT INTO P_Task_ticket (ticket_id, ticket_no, Rece_addr, Send_name, status) VALUES "
        "(3, '3', '上海', '京华电子', '已到达'), (4, '4', '上海', '申达纺织', '已到达')"));
    QVERIFY(f.t.db().exec("INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (1, "
                          "1, 3), (2, 1, 4)"));
    f.choose(3);
    // Bills are listed from the higher id down, so NO.2 comes first.
    QCOMPARE(f.column("grdMove_order", "运输单编号"), (QStringList{"NO.2", "NO.1"}));
    bool shown = false;
    setModalDriver([&](QWidget& window) {
        auto* ysd = qobject_cast<TF_ysd*>(&window);
        QVERIFY(ysd);
        shown = true;
        QCOMPARE(window.windowTitle(), QString("车辆业绩浏览"));
        QCOMPARE(in(window, "edt_move_no")->text(), QString("NO.2")); // the newest bill
        QCOMPARE(in(window, "edt_tatl_fund")->text(), QString("800"));
        // NO.2 has no linked tickets, so the ticket grid starts empty.
        QCOMPARE(in<QTableView>(window, "grdTickets")->model()->rowCount(), 0);
        // After showBill(1) the fields show NO.1, the second listed bill, with its 上海 and its two
        // tickets.
        ysd->showBill(1);
        QCOMPARE(in(window, "edt_rece_addr")->text(), QString("上海"));
        auto* tickets = in<QTableView>(window, "grdTickets")->model();
        QCOMPARE(tickets->rowCount(), 2);
        QCOMPARE(tickets->index(0, 0).data().toInt(), 4); // newest ticket first
        auto* detail = in<QTableView>(window, "grdTicketDetail")->model();
        QCOMPARE(detail->rowCount(), 1);
        // This moves to the second listed ticket, ticket 3. The loop below searches every column
        // for its sender, so the test does not depend on where that column sits.
        ysd->showTicket(1);
        bool found = false;
        for (int col = 0; col < detail->columnCount(); ++col)
            found = found || detail->index(0, col).data().toString() == QString("京华电子");
        QVERIFY(found);
        test::saveShot(&window, "vehicle-performance");
    });
    f.c<QPushButton>("btnDetail")->click();
    QVERIFY(shown);
}

void TestFleetWindows::driverWindowEditAndDelete() {
    Fixture f;
    // The driver window opens on the first listed driver, 田晓东 with id 2.
    f.choose(3); // 京A12345 with 田晓东 (2) and 马春生 (1)
    setModalDriver([&](QWidget& window) {
        auto* sj = qobject_cast<TF_sj*>(&window);
        QCOMPARE(window.windowTitle(), QString("驾驶员编辑"));
        QVERIFY(sj->toolButton("Find_ToolButton")->isHidden());
        QCOMPARE(in(window, "edt_sj_name")->text(), QString("田晓东"));
        sj->toolButton("Edit_ToolButton")->click();
        in(window, "edt_phone")->setText("");
        sj->toolButton("Save_ToolButton")->click();
        // An empty phone is refused, and the window stays in editing state with the text still
        // there.
        QCOMPARE(f.ui.prompts().lastText(), QString("联系电话不能为空！"));
        QVERIFY(sj->isEditing());
        in(window, "edt_phone")->setText("13900002222");
        sj->toolButton("Save_ToolButton")->click();
        QCOMPARE(f.ui.prompts().lastText(), QString("司机信息已修改！"));
        QCOMPARE(f.t.count("Driv_infor", "sj_id = 2 AND phone = '13900002222' AND truck_id = 1"),
                 1);
        test::saveShot(&window, "drivers");
        // delete the first listed driver: No keeps it and the mode, Yes deletes it
        sj->toolButton("Delete_ToolButton")->click();
        f.ui.prompts().answers = {false};
        sj->toolButton("Save_ToolButton")->click();
        QVERIFY(sj->isDeleting());
        // The No answer left deleting mode in place, so this second Save asks again. Yes then
        // deletes driver 2 and shows the remaining driver.
        f.ui.prompts().answers = {true};
        sj->toolButton("Save_ToolButton")->click();
        QCOMPARE(f.ui.prompts().lastText(), QString("司机信息已删除！"));
        QCOMPARE(f.t.count("Driv_infor", "sj_id = 2"), 0);
        QCOMPARE(in(window, "edt_sj_name")->text(), QString("马春生"));
        sj->toolButton("TBtnClose")->click();
    });
    f.c<QPushButton>("btnDriver")->click();
    // After the sub-window closes, the main window's driver grid is reloaded and lists only the
    // driver that was kept.
    QCOMPARE(f.column("grdDriv_infor", "司机姓名"), QStringList{"马春生"});

    // a vehicle without drivers: nothing to edit or delete
    f.t.db().exec("DELETE FROM Driv_infor WHERE truck_id = 1");
    setModalDriver([&](QWidget& window) {
        auto* sj = qobject_cast<TF_sj*>(&window);
        QVERIFY(in(window, "edt_sj_name")->text().isEmpty());
        // With no driver shown, neither Delete nor Edit leaves browse state.
        sj->toolButton("Delete_ToolButton")->click();
        QVERIFY(!sj->isEditState());
        sj->toolButton("Edit_ToolButton")->click();
        QVERIFY(!sj->isEditState());
    });
    f.c<QPushButton>("btnDriver")->click();
}

QTEST_MAIN(TestFleetWindows)
#include "tst_fleet_windows.moc"
