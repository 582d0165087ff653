#include <QAbstractButton>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/paged_list.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/pieces.h"
#include "core/workflow/road.h"
#include "support/road_fixture.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/session.h"
#include "ui/lookup/find_edit.h"
#include "ui/lookup/query_dialog.h"
#include "ui/workflow/arrival_window.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/consignment_entry_window.h"
#include "ui/workflow/handover_window.h"
#include "ui/workflow/processing_window.h"
#include "ui/workflow/ticket_browser.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// A fresh database with the demo master data (current station 北京) and the program's
// pictures and report libraries.
struct Fixture {
    Fixture() : t(false) {
        demo::seed(t.db());
        test::copyProgramAssets(t.programDir());
    }
    ~Fixture() { TQVRFINDEDIT::setDialogDriver({}); }

    template <typename W> std::unique_ptr<W> open(std::unique_ptr<W> w) {
        w->resize(1280, 820);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }
    QString statusOf(const char* table, const char* key, qint64 id) {
        return t.db()
            .scalar(QStringLiteral("SELECT status FROM %1 WHERE %2 = ?")
                        .arg(QLatin1String(table), QLatin1String(key)),
                    {id})
            .toString();
    }
    // A note to the place with one goods line, stored directly.
    int note(const QString& place, bool withGoods = true) {
        consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
        // a save takes a note with goods only: one without loses its line afterwards
        draft.addLine({QStringLiteral("方便面"), QStringLiteral("箱"), QStringLiteral("普通货物"),
                       180, QStringLiteral("4"), QStringLiteral("10"), QStringLiteral("0.2"),
                       QStringLiteral("240")});
        consignment::NoteHeader h;
        h.sendName = QStringLiteral("京华电子");
        h.receAddr = place;
        h.receName = QStringLiteral("周敏");
        h.isDate = QDateTime::currentDateTime();
        h.receDate = h.isDate.addDays(2); // never the same day, so a swap shows
        h.pieces = QStringLiteral("4");
        h = test::filledIn(h); // the rest of what 确定 asks of a note
        if (!draft.save(t.db(), t.session(), h, QStringLiteral("北京")))
            return -1;
        if (!withGoods)
            t.db().exec(QStringLiteral("DELETE FROM O_Trans_detail WHERE Otrans_id = ?"),
                        {draft.noteId()});
        return draft.noteId();
    }
    // A bill without lines to the place, stored directly; its number.
    int bill(const QString& place) { return test::storedBill(t, place); }
    qint64 ticket(const QString& place) {
        return *road::processNote(t.db(), t.session(), note(place));
    }

    UiHarness ui;
    TestDatabase t;
};

template <typename T = QLineEdit> T* c(QWidget* w, const char* name) {
    T* child = w->findChild<T*>(QLatin1String(name));
    if (!child)
        qWarning("no control %s", name);
    return child;
}

// The values of the visible column with the title.
QStringList column(QTableView* grid, const QString& title) {
    QStringList values;
    auto* m = grid->model();
    for (int col = 0; col < m->columnCount(); ++col) {
        if (grid->isColumnHidden(col) || m->headerData(col, Qt::Horizontal).toString() != title)
            continue;
        for (int r = 0; r < m->rowCount(); ++r)
            values << m->index(r, col).data().toString();
    }
    return values;
}

void selectAllRows(QTableView* grid) {
    grid->setFocus();
    grid->selectAll();
}

// In the dispatch window: a new bill to the place with every listed job ticket, the first
// vehicle from the lookup, cash, 500 / 200.
void fillNewBill(TFBSM_tydqy* w, const QString& place) {
    w->toolButton("New_ToolButton")->click();
    c<QComboBox>(w, "cbxRece_addr")->setCurrentText(place);
    selectAllRows(c<QTableView>(w, "grdP_Task_ticket"));
    w->dropOnBill();
    TQVRFINDEDIT::setDialogDriver([](Tfrm_find& d) {
        auto* grid = d.findChild<QTableView*>("dbg_Main");
        QVERIFY(column(grid, "车号").contains("京A12345")); // the plate under its own title
        grid->setCurrentIndex(grid->model()->index(0, 0));
        d.confirm();
    });
    w->vehicleLookup();
    c<QComboBox>(w, "cbxpay_type")->setCurrentText("现金");
    c(w, "edt_Tatl_fund")->setText("500");
    c(w, "edt_Befor_fund")->setText("200");
}

// The named control that has the keyboard focus (an editable combo box's edit counts as the box).
QString focused() {
    QWidget* w = QApplication::focusWidget();
    while (w && w->objectName().isEmpty())
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

// Types into the focused control, then leaves it with the key; the control must be the one
// expected.
void typeAt(const char* expected, const QString& text, Qt::Key leave = Qt::Key_Tab) {
    QCOMPARE(focused(), QString::fromLatin1(expected));
    QWidget* w = QApplication::focusWidget();
    if (!text.isEmpty())
        test::typeText(w, text);
    QTest::keyClick(w, leave);
    QCoreApplication::processEvents();
}

void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* to =
        QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QTest::keyClick(to, k, m);
    QCoreApplication::processEvents();
}

// A button's Alt+letter: the button shows itself pressed for a moment, then acts; done once
// no button is held down any more (however busy the machine is).
void alt(Qt::Key k) {
    key(k, Qt::AltModifier);
    const auto held = [] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isDown())
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!held(), 10000);
    QCoreApplication::processEvents();
}

// Fills 收货维护's note to 上海 (header, amounts and one goods line, saved under the line)
// as the road tests type it.
void fillNoteToShanghai(QWidget* w) {
    c(w, "edt_Send_name")->setText("京华电子");
    c(w, "edt_Send_tel")->setText("010-64881234");
    c<QComboBox>(w, "cbxRece_addr")->setCurrentText("上海");
    c(w, "edtRece_name")->setText("周敏");
    c(w, "edt_Rece_tel")->setText("021-63451234");
    c<QComboBox>(w, "cbx_Step")->setCurrentText("普通");
    c<QComboBox>(w, "cbx_Paytype")->setCurrentText("现金付");
    c(w, "edt_Rece_unit")->setText("上海市黄浦区南京东路300号");
    c(w, "edt_Tatl_fund")->setText("200");
    c(w, "edt_Befor_fund")->setText("150");
    c(w, "edt_Result_fund")->setText("50");
    c(w, "edt_T_goods_name")->setText("方便面");
    c<QComboBox>(w, "cbx_T_unit")->setEditText("箱");
    c<QComboBox>(w, "cbx_T_character")->setEditText("普通货物");
    c(w, "edt_T_amount")->setText("4");
    c(w, "edt_T_weight")->setText("10");
    c(w, "edt_Volume")->setText("0.2");
    c(w, "edt_Bjje")->setText("240");
    c<QSpinBox>(w, "spnStorday")->setValue(180);
    QTest::mouseClick(c<QPushButton>(w, "btnSaveLine"), Qt::LeftButton);
}

// Chooses an item of a combo box from its drop-down, by a click on the item.
void chooseInPopup(QComboBox* box, const QString& text) {
    box->showPopup();
    QAbstractItemView* popup = box->view();
    QTRY_VERIFY(popup->isVisible());
    const QModelIndex item = popup->model()->index(box->findText(text), 0);
    QVERIFY2(item.isValid(), qPrintable(text));
    popup->scrollTo(item);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(item).center());
    QTRY_VERIFY(!popup->isVisible());
}

// Moves a date-time field's day by the given number of days with the arrow keys, as a clerk
// would: into the field by Tab, Home to its first part (the year), Tab twice to the day.
void stepDays(QDateTimeEdit* edit, int days) {
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->currentSection(), QDateTimeEdit::DaySection);
    for (int i = 0; i < qAbs(days); ++i)
        QTest::keyClick(edit, days > 0 ? Qt::Key_Up : Qt::Key_Down);
}

} // namespace

class TestRoadWindows : public QObject {
    Q_OBJECT
private slots:
    void wholeRoadOfAConsignment();
    void processingWindowLists();
    void emptyProcessingList();
    void longProcessingListReadAsNeeded();
    void cancelAfterDropsLeavesTickets();
    void billWithoutLinesIsRefused();
    void newBillStartsEmpty();
    void ticketsMoveByKeyboardAndButtons();
    void wholeRoadByKeyboardOnly_data();
    void wholeRoadByKeyboardOnly();
    void badAmountToldOnce();
    void arrowsMoveTheDocumentActedOn();
    void newBillTakesTheStationAsItIsNow();
    void prepaidAboveTotalIsRefused();
    void deleteReturnsTickets();
    void completionOnlyUnderItsStatus_data();
    void completionOnlyUnderItsStatus();
    void cancelledCompletionChangesNothing();
    void closingWhileEditingRollsBack();
    void browserBillPanelAndPlaces();
    void scannedCodesFindAndLoadTickets();
    void anotherPlaceEmptiesTheBill();
    void stepsRecordTheTimeTyped();
    void stepTakenMeanwhileEndsTheStep();
    void numberTakenByAnotherIsSaid();
};

void TestRoadWindows::wholeRoadOfAConsignment() {
    Fixture f;
    // 1. entry: a note to 上海 with a goods line
    {
        auto w = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
        w->toolButton("New_ToolButton")->click();
        fillNoteToShanghai(w.get());
        w->toolButton("Save_ToolButton")->click();
        QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
    }
    QCOMPARE(f.statusOf("O_Trans_order", "Otrans_id", 1), status::Unprocessed);

    // 2. processing: 审核 makes job ticket 3
    {
        auto w = f.open(std::make_unique<Tfrm_get>(f.t.db(), f.t.session(), f.t.settings()));
        QCOMPARE(w->windowTitle(), QString("收货单处理"));
        QCOMPARE(column(c<QTableView>(w.get(), "grd_main"), "托运单号"), QStringList{"1"});
        QCOMPARE(c(w.get(), "edt_Otrans_id")->text(), QString("1"));
        QCOMPARE(c(w.get(), "edt_Rece_name")->text(), QString("周敏"));
        auto* detail = c<QTableView>(w.get(), "grd_detail");
        QCOMPARE(column(detail, "货品名称"), QStringList{"方便面"});
        // every goods column under its own title
        QCOMPARE(column(detail, "数量"), QStringList{"4"});
        QCOMPARE(column(detail, "重量"), QStringList{"10"});
        QCOMPARE(column(detail, "体积"), QStringList{"0.2"});
        QCOMPARE(column(detail, "分类"), QStringList{"普通货物"});
        QCOMPARE(column(detail, "保价金额"), QStringList{"240"});
        QCOMPARE(column(detail, "保质期"), QStringList{"180"});
        test::saveShot(w.get(), "processing");
        QVERIFY(w->button("btn_check")->isEnabled());
        f.ui.prompts().answers = {true};
        w->button("btn_check")->click();
        QCOMPARE(f.ui.prompts().prompts.at(0).title, QString("审核信息"));
        QCOMPARE(f.ui.prompts().prompts.at(0).text, QString("真的审核吗"));
        QCOMPARE(f.ui.prompts().lastText(), QString("已经审核"));
        QCOMPARE(w->rowCount(), 0); // the note left the list
    }
    QCOMPARE(f.statusOf("O_Trans_order", "Otrans_id", 1), status::Processed);
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", 3), status::Unprocessed);
    QCOMPARE(f.t.count("p_ticket_goods", "ticket_id = 3 AND T_goods_name = '方便面'"), 1);

    // 3. dispatch: the ticket onto a new bill with a vehicle and its driver
    f.ui.prompts().prompts.clear();
    f.t.session().setPerson(Actor{0, "李调度", "李调度", Role::Admin, {}});
    {
        auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
        fillNewBill(w.get(), "上海");
        QCOMPARE(c(w.get(), "edt_Send_addr")->text(), QString("北京"));
        c(w.get(), "edt_Send_tel")->clear();
        QTest::mouseDClick(c(w.get(), "edt_Send_addr"),
                           Qt::LeftButton); // the current station again
        QCOMPARE(c(w.get(), "edt_Send_tel")->text(), QString("010-65001234"));
        QCOMPARE(c(w.get(), "edt_ReceP_tel")->text(), QString("021-58761234"));
        QCOMPARE(column(c<QTableView>(w.get(), "grdMove_ticket"), "作业票ID"), QStringList{"3"});
        QCOMPARE(c<QSpinBox>(w.get(), "spd_Total_amount")->value(), 1);
        QCOMPARE(c(w.get(), "edt_truck_no")->text(), QString("京A12345"));
        // the vehicle's drivers only, the last one chosen
        QCOMPARE(c<QComboBox>(w.get(), "cbxSj_name")->count(), 2);
        QCOMPARE(c<QComboBox>(w.get(), "cbxSj_name")->currentText(), QString("田晓东"));
        QCOMPARE(c(w.get(), "edt_phong")->text(), QString("13911023456"));
        test::saveShot(w.get(), "dispatch-new-bill");
        w->toolButton("Save_ToolButton")->click();
        QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
        QVERIFY(!f.t.db().inTransaction());
        QCOMPARE(column(c<QTableView>(w.get(), "grdMove_order"), "运输单号"), QStringList{"NO.1"});
        test::saveShot(w.get(), "dispatch");
    }
    QSqlQuery bill = f.t.db().select("SELECT status, Result_fund, sj_name, Total_amount, Add_name "
                                     "FROM Move_order WHERE Move_ID = 1");
    QVERIFY(bill.next());
    QCOMPARE(bill.value(0).toString(), status::NotDeparted);
    QCOMPARE(bill.value(1).toDouble(), 300.0);
    QCOMPARE(bill.value(2).toString(), QString("田晓东"));
    QCOMPARE(bill.value(3).toInt(), 1);
    QCOMPARE(bill.value(4).toString(), QString("李调度")); // 制单人 on the printed bill
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", 3), status::Processed);

    // 4. completion window: 起运, then 完成
    {
        auto w = f.open(std::make_unique<TFBSM_tydwc>(f.t.db(), f.t.session(), f.t.settings()));
        QCOMPARE(w->toolButton("New_ToolButton")->text(), QString("  完成[&N]  "));
        QCOMPARE(w->toolButton("Edit_ToolButton")->text(), QString("起运[&E]"));
        QCOMPARE(column(c<QTableView>(w.get(), "grdP_Task_ticket"), "作业票ID"), QStringList{"3"});
        w->toolButton("Edit_ToolButton")->click();
        QVERIFY(!f.t.db().inTransaction()); // nothing is written before 确定
        QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::NotDeparted);
        w->toolButton("Save_ToolButton")->click();
        QVERIFY(!f.t.db().inTransaction());
        QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::Departed);
        QCOMPARE(c<QTableView>(w.get(), "grdMove_order")->model()->rowCount(), 0);
        // the emptied list leaves nothing of the departed bill in the panel
        QCOMPARE(c<QSpinBox>(w.get(), "spd_Total_amount")->value(), 0);
        for (const char* d : {"dtpAdd_date", "dtpStart_date", "dtpEnd_date"})
            QCOMPARE(c<QDateTimeEdit>(w.get(), d)->text().trimmed(), QString());
        c<QComboBox>(w.get(), "cbxStaTus")->setCurrentText(status::Departed);
        QCOMPARE(column(c<QTableView>(w.get(), "grdMove_order"), "运输单号"), QStringList{"NO.1"});
        test::saveShot(w.get(), "completion");
        w->toolButton("New_ToolButton")->click();
        w->toolButton("Save_ToolButton")->click();
        QVERIFY(!f.t.db().inTransaction());
    }
    QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::Completed);
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", 3), status::Arrived);
    QCOMPARE(f.statusOf("O_Trans_order", "Otrans_id", 1), status::Arrived);

    // 5. the browser finds the arrived ticket with its bill and goods
    {
        auto w = f.open(std::make_unique<TfrmMove>(f.t.db(), f.t.session(), f.t.settings()));
        QCOMPARE(column(c<QTableView>(w.get(), "GrdDetail"), "作业票ID"),
                 QStringList{});                               // 未处理 at start
        c<QAbstractButton>(w.get(), "RadioGroup1_2")->click(); // 已到达
        QCOMPARE(column(c<QTableView>(w.get(), "GrdDetail"), "作业票ID"), QStringList{"3"});
        QCOMPARE(c(w.get(), "edtT_ticket_no")->text(), QString("3"));
        QCOMPARE(c(w.get(), "edtB_Move_NO")->text(), QString("NO.1"));
        QCOMPARE(c(w.get(), "edtB_truck_no")->text(), QString("京A12345"));
        QCOMPARE(column(c<QTableView>(w.get(), "GrdGoods"), "货品名称"), QStringList{"方便面"});
        test::saveShot(w.get(), "ticket-browser");
        // 打印 hands the ticket to the head/detail library
        f.ui.prompts().printDir = f.ui.filesDir();
        w->toolButton("Print_ToolButton")->click();
        QCOMPARE(f.ui.prompts().printedFiles.size(), 1);
    }
}

void TestRoadWindows::processingWindowLists() {
    Fixture f;
    const int shanghai = f.note("上海");
    const int guangzhou = f.note("广州", false);
    const int arrived = f.note("上海");
    const int processed = f.note("上海");
    f.t.db().exec("UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ?",
                  {status::Arrived, arrived});
    f.t.db().exec("UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ?",
                  {status::Processed, processed});
    auto w = f.open(std::make_unique<Tfrm_get>(f.t.db(), f.t.session(), f.t.settings()));
    auto* list = c<QTableView>(w.get(), "grd_main");
    auto* place = c<QComboBox>(w.get(), "cbo_Rece_addr_select");
    QCOMPARE(place->currentText(), QString("全部"));
    QCOMPARE(place->itemText(place->count() - 1), QString("全部"));
    // the notes waiting to be processed: neither processed nor arrived ones
    QStringList ids = column(list, "托运单号");
    ids.sort();
    QCOMPARE(ids, (QStringList{QString::number(shanghai), QString::number(guangzhou)}));
    place->setCurrentText("广州");
    QCOMPARE(column(list, "托运单号"), QStringList{QString::number(guangzhou)});
    QCOMPARE(column(c<QTableView>(w.get(), "grd_detail"), "货品名称"),
             QStringList{}); // its own lines only
    // a note without goods lines gives a ticket without goods
    f.ui.prompts().answers = {true};
    w->button("btn_check")->click();
    QCOMPARE(f.ui.prompts().lastText(), QString("已经审核"));
    QCOMPARE(f.t.count("P_Task_ticket", "Otrans_id = ?", {guangzhou}), 1);
    QCOMPARE(f.t.count("p_ticket_goods", "Otrans_id = ?", {guangzhou}), 0);
    // 全部 again: the place condition goes, the date stays
    place->setCurrentText("全部");
    QCOMPARE(w->rowCount(), 1);
    // 查询 lists the waiting notes (one more than the list shows, read anew) with every title
    // over its own column
    f.note("上海");
    QStringList places, senders;
    TQVRFINDEDIT::setDialogDriver([&](Tfrm_find& d) {
        auto* grid = d.findChild<QTableView*>("dbg_Main");
        places = column(grid, "收货地");
        senders = column(grid, "发货人");
        d.cancel();
    });
    QTest::mouseClick(w->button("btn_find"), Qt::LeftButton);
    TQVRFINDEDIT::setDialogDriver({});
    QVERIFY2(!places.isEmpty() && places.contains("上海"), qPrintable(places.join(",")));
    QCOMPARE(places,
             (QStringList{"上海", "上海"})); // the arrived and the processed note are not offered
    QVERIFY2(senders.contains("京华电子"), qPrintable(senders.join(",")));
    // No to the question does nothing
    f.ui.prompts().answers = {false};
    const int tickets = f.t.count("P_Task_ticket");
    w->button("btn_check")->click();
    QCOMPARE(f.t.count("P_Task_ticket"), tickets);
    // two checks in a row: consecutive numbers
    const int another = f.note("广州");
    c<QDateEdit>(w.get(), "DateTimePicker1")
        ->setDate(QDate::currentDate().addDays(-1)); // read anew
    QCOMPARE(w->rowCount(), 3);
    f.ui.prompts().answers = {true, true};
    w->button("btn_check")->click();
    w->button("btn_check")->click();
    QSqlQuery q = f.t.db().select("SELECT ticket_id FROM P_Task_ticket ORDER BY ticket_id");
    QList<int> numbers;
    while (q.next())
        numbers << q.value(0).toInt();
    QCOMPARE(numbers, (QList<int>{3, 4, 5}));
    QCOMPARE(f.t.count("P_Task_ticket", "Otrans_id = ?", {another}), 1);
    // the arrived note never got a second ticket
    QCOMPARE(f.t.count("P_Task_ticket", "Otrans_id = ?", {arrived}), 0);
    QCOMPARE(f.statusOf("O_Trans_order", "Otrans_id", arrived), status::Arrived);
}

void TestRoadWindows::emptyProcessingList() {
    Fixture f;
    f.note("上海");
    auto w = f.open(std::make_unique<Tfrm_get>(f.t.db(), f.t.session(), f.t.settings()));
    QCOMPARE(w->rowCount(), 1);
    c<QDateEdit>(w.get(), "DateTimePicker1")->setDate(QDate::currentDate().addDays(1));
    QCOMPARE(w->rowCount(), 0);
    QCOMPARE(c(w.get(), "edt_Otrans_id")->text(), QString("-1"));
    QVERIFY(c(w.get(), "edt_Rece_name")->text().isEmpty());
    QCOMPARE(c<QTableView>(w.get(), "grd_detail")->model()->rowCount(), 0);
    QVERIFY(!w->button("btn_check")->isEnabled());
    QVERIFY(!w->button("btn_find")->isEnabled());
}

void TestRoadWindows::longProcessingListReadAsNeeded() {
    Fixture f;
    QVERIFY(f.t.db().begin());
    const QDateTime now = QDateTime::currentDateTime();
    for (int id = 1; id <= 1200; ++id)
        QVERIFY(f.t.db().exec(
            "INSERT INTO O_Trans_order (Otrans_id, Rece_addr, Is_date, status) VALUES (?, ?, ?, ?)",
            {id, "上海", f.t.db().dateValue(now.addSecs(id)), status::Unprocessed}));
    QVERIFY(f.t.db().commit());
    auto w = f.open(std::make_unique<Tfrm_get>(f.t.db(), f.t.session(), f.t.settings()));
    auto* list = c<QTableView>(w.get(), "grd_main");
    // the newest note first, and only the first page read, on either engine
    QCOMPARE(c(w.get(), "edt_Otrans_id")->text(), QString("1200"));
    QVERIFY(list->model()->rowCount() < 1200);
    QVERIFY(w->button("btn_check")->isEnabled());
    // the count comes from the database, not from reading the rows
    const int read = list->model()->rowCount();
    QCOMPARE(w->rowCount(), 1200);
    QCOMPARE(list->model()->rowCount(), read);
    // Ctrl+End in the list goes to the oldest note at once, read in order across the pages
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Down); // (and a key without Ctrl, so that Ctrl counts as let go)
    QCOMPARE(list->model()->rowCount(), 1200);
    QCOMPARE(list->currentIndex().row(), 1199);
    for (int r = 0; r < 1200; r += 97)
        QCOMPARE(static_cast<PagedListModel*>(list->model())->record(r).value("Otrans_id").toInt(),
                 1200 - r);
    QCOMPARE(c(w.get(), "edt_Otrans_id")->text(), QString("1")); // the oldest, shown
    // moving to a note by its number reads as far as it
    QVERIFY(w->locate("Otrans_id", 1));
    QCOMPARE(w->currentRow(), 1199);
    QVERIFY(!w->locate("Otrans_id", 5000));
}

void TestRoadWindows::cancelAfterDropsLeavesTickets() {
    Fixture f;
    const qint64 a = f.ticket("上海"), b = f.ticket("上海");
    const int lineCounter = *bhzt::read(f.t.db(), "Move_ticket"),
              billCounter = *bhzt::read(f.t.db(), "Move_order");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    fillNewBill(w.get(), "上海");
    QCOMPARE(w->lineCount(), 2);
    // the tickets moved in the window only; the database knows nothing of the draft
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", a), status::Unprocessed);
    QCOMPARE(f.t.count("Move_ticket"), 0);
    QCOMPARE(c<QTableView>(w.get(), "grdP_Task_ticket")->model()->rowCount(), 0);
    // one line back: its ticket is offered again
    auto* lines = c<QTableView>(w.get(), "grdMove_ticket");
    lines->setFocus();
    QTest::keyClick(lines, Qt::Key_Home);
    QTest::keyClick(lines, Qt::Key_Delete);
    QCOMPARE(w->lineCount(), 1);
    QCOMPARE(c<QSpinBox>(w.get(), "spd_Total_amount")->value(), 1);
    QCOMPARE(column(c<QTableView>(w.get(), "grdP_Task_ticket"), "作业票ID"),
             QStringList{QString::number(a)});
    w->toolButton("Cancel_ToolButton")->click();
    QVERIFY(!f.t.db().inTransaction());
    QCOMPARE(f.t.count("P_Task_ticket", "status = ?", {status::Unprocessed}), 2);
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", b), status::Unprocessed);
    QCOMPARE(f.t.count("Move_ticket"), 0);
    QCOMPARE(f.t.count("Move_order"), 0);
    QCOMPARE(*bhzt::read(f.t.db(), "Move_ticket"), lineCounter);
    QCOMPARE(*bhzt::read(f.t.db(), "Move_order"), billCounter);
}

void TestRoadWindows::newBillStartsEmpty() {
    Fixture f;
    f.ticket("上海");
    f.ticket("上海");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    fillNewBill(w.get(), "上海");
    auto* tickets = c<QTableView>(w.get(), "grdP_Task_ticket");
    // one ticket back to the waiting list, then 确定
    auto* lines = c<QTableView>(w.get(), "grdMove_ticket");
    lines->selectRow(0);
    w->dropOnTickets();
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QVERIFY2(!w->isEditState(), qPrintable(f.ui.prompts().lastText()));
    // the next bill does not carry the last one's place, its station's address or its tickets
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    QCOMPARE(c<QComboBox>(w.get(), "cbxRece_addr")->currentText(), QString());
    QCOMPARE(c(w.get(), "edt_ReceP_tel")->text(), QString());
    QCOMPARE(tickets->model()->rowCount(), 0);
    QCOMPARE(c(w.get(), "edt_Send_addr")->text(), QString("北京"));
    QTest::mouseClick(w->toolButton("Cancel_ToolButton"), Qt::LeftButton);

    // without a current station the window says so when it opens
    UiHarness ui;
    TestDatabase bare(false);
    auto lonely = f.open(std::make_unique<TFBSM_tydqy>(bare.db(), bare.session(), bare.settings()));
    QCOMPARE(ui.prompts().lastText(), QString("没有设置当前站点信息"));
    QTest::mouseClick(lonely->toolButton("New_ToolButton"), Qt::LeftButton);
    QVERIFY(c(lonely.get(), "edt_Send_addr")->text().isEmpty());
}

void TestRoadWindows::ticketsMoveByKeyboardAndButtons() {
    Fixture f;
    const qint64 a = f.ticket("上海"), b = f.ticket("上海"), c3 = f.ticket("上海");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    auto* load = c<QPushButton>(w.get(), "btnLoad");
    QVERIFY(!load->isEnabled()); // nothing to load onto while browsing
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    QVERIFY(load->isEnabled());
    auto* place = c<QComboBox>(w.get(), "cbxRece_addr");
    place->setFocus();
    test::typeText(place, "上海");
    auto* tickets = c<QTableView>(w.get(), "grdP_Task_ticket");
    auto* lines = c<QTableView>(w.get(), "grdMove_ticket");
    QCOMPARE(tickets->model()->rowCount(), 3);
    // Enter on the current ticket loads it
    tickets->setFocus();
    QTest::keyClick(tickets, Qt::Key_Home);
    QTest::keyClick(tickets, Qt::Key_Return);
    QCOMPARE(w->lineCount(), 1);
    QCOMPARE(w->draft().tickets(), QList<qint64>{a});
    // Shift+Down selects two more; the button loads both
    QTest::keyClick(tickets, Qt::Key_Home);
    QTest::keyClick(tickets, Qt::Key_Down, Qt::ShiftModifier);
    QTest::mouseClick(load, Qt::LeftButton);
    QCOMPARE(w->lineCount(), 3);
    QCOMPARE(tickets->model()->rowCount(), 0);
    // Delete on a bill line takes it off again
    lines->setFocus();
    QTest::keyClick(lines, Qt::Key_End);
    QTest::keyClick(lines, Qt::Key_Delete);
    QCOMPARE(w->lineCount(), 2);
    QCOMPARE(tickets->model()->rowCount(), 1);
    // a double click on the ticket brings it back onto the bill
    int shown = 0;
    while (tickets->isColumnHidden(shown))
        ++shown;
    const QRect cell = tickets->visualRect(tickets->model()->index(0, shown));
    QTest::mouseClick(tickets->viewport(), Qt::LeftButton, {},
                      cell.center()); // the first click of the two
    QTest::mouseDClick(tickets->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(w->lineCount(), 3);
    QCOMPARE(f.t.count("Move_ticket"), 0); // all of it in the window until 确定
    test::saveShot(w.get(), "dispatch-by-keyboard");
    Q_UNUSED(b);
    Q_UNUSED(c3);
}

// One consignment from the note to the arrival with nothing but the keyboard: the note and its two
// goods lines through the lookup, 审核, a bill with the ticket loaded by Enter, 起运 and 完成.
// At 上海 the truck is met: 到货确认 by Enter on the bill and the five labels scanned, Alt+Q;
// then 提货/送货 finds the note by its number, the signer is typed, Alt+J.
void receivedAndSigned(Fixture& f) {
    f.t.db().exec("UPDATE stage SET is_now = CASE WHEN Area_id = ? THEN ? ELSE ? END",
                  {"上海", status::Yes, status::No});
    {
        auto w = f.open(std::make_unique<ArrivalWindow>(f.t.db(), f.t.session(), f.t.settings()));
        QTRY_COMPARE(focused(), QString("grd_Arrival"));
        key(Qt::Key_Return);
        QCOMPARE(focused(), QString("edt_scan"));
        for (int piece = 1; piece <= 5; ++piece)
            typeAt("edt_scan", QStringLiteral("1-%1").arg(piece), Qt::Key_Return);
        alt(Qt::Key_Q);
        QVERIFY2(f.ui.prompts().lastText().contains("已确认到货"),
                 qPrintable(f.ui.prompts().lastText()));
    }
    QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::Completed);
    QCOMPARE(f.statusOf("O_Trans_order", "Otrans_id", 1), status::Arrived);
    QCOMPARE(f.t.count("road_exception"), 0);
    {
        auto w = f.open(std::make_unique<HandoverWindow>(f.t.db(), f.t.session(), f.t.settings()));
        QTRY_COMPARE(focused(), QString("edt_find"));
        typeAt("edt_find", "NO.1", Qt::Key_Return);
        typeAt("edt_signer", "周敏", Qt::Key_Return);
        QCOMPARE(focused(), QString("edt_signer_id"));
        alt(Qt::Key_J);
        QVERIFY2(f.ui.prompts().lastText().contains("已全部交付"),
                 qPrintable(f.ui.prompts().lastText()));
    }
    QCOMPARE(f.statusOf("O_Trans_order", "Otrans_id", 1), status::Completed);
    QCOMPARE(f.t.db().scalar("SELECT signer FROM handover WHERE Otrans_id = 1").toString(),
             QString("周敏"));
    QCOMPARE(f.t.db().scalar("SELECT pieces FROM handover WHERE Otrans_id = 1").toInt(), 5);
}

void TestRoadWindows::wholeRoadByKeyboardOnly_data() {
    QTest::addColumn<bool>("toTheSignature");
    QTest::newRow("completed where it left") << false;
    // the receiving station checks it in and hands it over: the note's road ends at the signature
    QTest::newRow("to the signature at 上海") << true;
}

void TestRoadWindows::wholeRoadByKeyboardOnly() {
    QFETCH(bool, toTheSignature);
    Fixture f;
    // a lookup answers the keys: Down to the row, Enter takes it
    auto pickRow = [](int row) {
        TQVRFINDEDIT::setDialogDriver([row](Tfrm_find& d) {
            auto* grid = d.findChild<QTableView*>("dbg_Main");
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Home);
            for (int i = 0; i < row; ++i)
                QTest::keyClick(grid, Qt::Key_Down);
            QTest::keyClick(grid, Qt::Key_Return);
        });
    };
    {
        auto w = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
        alt(Qt::Key_N); // 增加
        QVERIFY(w->isAdding());
        typeAt("edt_Send_name", "京华电子");
        typeAt("edt_Send_tel", "010-64881234");
        typeAt("cbxRece_addr", "上海", Qt::Key_Return);
        typeAt("edtRece_name", "周敏");
        typeAt("edt_Rece_tel", "021-63451234");
        typeAt("cbx_Step", "普通", Qt::Key_Return);
        typeAt("dtp_date", "", Qt::Key_Return);     // today; Tab would walk the date's parts
        typeAt("dtpRece_date", "", Qt::Key_Return); // today
        typeAt("cbx_Paytype", "现金付", Qt::Key_Return);
        typeAt("edt_Rece_unit", "上海市黄浦区南京东路300号"); // Tab: on to the amounts, as shown
        for (const char* field : {"edt_ZBjje", "edt_ZBj", "edt_freight", "edt_ZVolume"})
            typeAt(field, ""); // the goods lines give these
        typeAt("edt_Tatl_fund", "200");
        typeAt("edt_Befor_fund", "150");
        QCOMPARE(c(w.get(), "edt_Result_fund")->text(), QString("50"));
        typeAt("edt_Result_fund", "");
        typeAt("edt_Cod", ""); // no goods money to collect, then the goods
        typeAt("edt_CodFee", "");
        // a goods line: the lookup's row, the count, Enter through the rest as the catalogue
        // gives them, Enter on 保存
        const auto goodsLine = [&](int row, const QString& count) {
            pickRow(row);
            typeAt("edt_T_goods_name", "", Qt::Key_Return); // an empty name opens the goods lookup
            typeAt("edt_T_amount", count, Qt::Key_Return);
            for (const char* field : {"edt_T_weight", "edt_Volume", "edt_Bjje", "btnSaveLine"})
                typeAt(field, "", Qt::Key_Return);
        };
        goodsLine(0, "2");
        QCOMPARE(w->goodsLineCount(), 1);
        goodsLine(1, "3");
        QCOMPARE(w->goodsLineCount(), 2);
        alt(Qt::Key_S); // 确定
        QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
        QVERIFY(!w->isEditState());
        QCOMPARE(focused(), QString("grdO_Trans_order"));
    }
    QCOMPARE(f.t.count("O_Trans_detail", "Otrans_id = 1"), 2);
    QCOMPARE(f.t.db().scalar("SELECT Total_amount FROM O_Trans_order WHERE Otrans_id = 1").toInt(),
             5);
    TQVRFINDEDIT::setDialogDriver({});

    // 审核 by the keyboard: the note is the current row, Tab to the button, Enter, and Enter on the
    // question
    {
        auto w = f.open(std::make_unique<Tfrm_get>(f.t.db(), f.t.session(), f.t.settings()));
        QCOMPARE(w->rowCount(), 1);
        f.ui.prompts().answers = {true};
        alt(Qt::Key_C); // 审核 shares its letter with 关闭: the first Alt+C puts the focus on it
        QCOMPARE(focused(), QString("btn_check"));
        key(Qt::Key_Space);
        QCOMPARE(f.ui.prompts().lastText(), QString("已经审核"));
    }
    QCOMPARE(f.statusOf("O_Trans_order", "Otrans_id", 1), status::Processed);
    const qint64 ticket =
        f.t.db().scalar("SELECT ticket_id FROM P_Task_ticket WHERE Otrans_id = 1").toLongLong();
    f.ui.prompts().prompts.clear();

    // the bill: Alt+N, the place, Enter on the ticket, the vehicle through its lookup, the amounts
    {
        auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
        alt(Qt::Key_N);
        QVERIFY(w->isAdding());
        typeAt("cbxRece_addr", "上海", Qt::Key_Return);
        typeAt("edt_ReceP_tel", "");
        typeAt("edt_ReceP_addr", "");
        pickRow(0);
        typeAt("edt_truck_no", "", Qt::Key_Return); // an empty number opens the vehicle lookup
        TQVRFINDEDIT::setDialogDriver({});
        QCOMPARE(c(w.get(), "edt_truck_no")->text(), QString("京A12345"));
        QCOMPARE(c<QComboBox>(w.get(), "cbxSj_name")->currentText(),
                 QString("田晓东")); // the vehicle's driver
        typeAt("cbxSj_name", "", Qt::Key_Return);
        typeAt("edt_phong", "", Qt::Key_Return);
        typeAt("cbxpay_type", "现金", Qt::Key_Return);
        typeAt("edt_Tatl_fund", "500", Qt::Key_Return);
        typeAt("edt_Befor_fund", "200", Qt::Key_Return);
        typeAt("edt_Result_fund", "", Qt::Key_Return);
        typeAt("spd_Total_amount", "");
        typeAt("grdMove_ticket", "");
        QCOMPARE(focused(), QString("grdP_Task_ticket"));
        QCOMPARE(column(c<QTableView>(w.get(), "grdP_Task_ticket"), "作业票ID"),
                 QStringList{QString::number(ticket)});
        key(Qt::Key_Return); // onto the bill
        QCOMPARE(w->draft().tickets(), QList<qint64>{ticket});
        alt(Qt::Key_S);
        QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
        QCOMPARE(focused(), QString("grdMove_order"));
    }
    QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::NotDeparted);
    QCOMPARE(f.t.db().scalar("SELECT pay_type FROM Move_order WHERE Move_ID = 1").toString(),
             QString("现金"));
    QCOMPARE(f.t.db().scalar("SELECT Result_fund FROM Move_order WHERE Move_ID = 1").toDouble(),
             300.0);
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", ticket), status::Processed);

    // 起运 (Alt+E) and 确定, then the 已起运 list and 完成 (Alt+N) and 确定
    {
        auto w = f.open(std::make_unique<TFBSM_tydwc>(f.t.db(), f.t.session(), f.t.settings()));
        alt(Qt::Key_E);
        alt(Qt::Key_S);
        QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::Departed);
        QCOMPARE(focused(), QString("grdMove_order"));
        if (toTheSignature)
            return receivedAndSigned(f);
        key(Qt::Key_Backtab);
        key(Qt::Key_Backtab);
        QCOMPARE(focused(), QString("cbxStaTus"));
        key(Qt::Key_Down); // 已起运
        QCOMPARE(column(c<QTableView>(w.get(), "grdMove_order"), "运输单号"), QStringList{"NO.1"});
        alt(Qt::Key_N);
        alt(Qt::Key_S);
    }
    QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::Completed);
    QCOMPARE(f.statusOf("O_Trans_order", "Otrans_id", 1), status::Arrived);
    QVERIFY(f.ui.prompts().prompts.isEmpty());
}

// A wrong amount left with Tab is told once, and the focus stays on it.
void TestRoadWindows::badAmountToldOnce() {
    Fixture f;
    f.ticket("上海");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    fillNewBill(w.get(), "上海");
    for (const auto& [total, prepaid] : {std::pair{"8o0", ""}, std::pair{"500", "600"}}) {
        f.ui.prompts().prompts.clear();
        auto* t = c(w.get(), "edt_Tatl_fund");
        t->setFocus();
        t->clear();
        test::typeText(t, total);
        QTest::keyClick(t, Qt::Key_Tab);
        QCoreApplication::processEvents();
        if (QString(prepaid).isEmpty()) {
            QVERIFY2(f.ui.prompts().prompts.size() == 1,
                     qPrintable(f.ui.prompts().texts().join(" | ")));
            QCOMPARE(focused(), QString("edt_Tatl_fund"));
            continue;
        }
        auto* p = c(w.get(), "edt_Befor_fund");
        p->setFocus();
        p->clear();
        test::typeText(p, prepaid);
        QTest::keyClick(p, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QVERIFY2(f.ui.prompts().prompts.size() == 1,
                 qPrintable(f.ui.prompts().texts().join(" | ")));
        QCOMPARE(focused(), QString("edt_Befor_fund"));
    }
}

// The row the arrows reach is the document shown and the one 审核 and 删除 act on.
void TestRoadWindows::arrowsMoveTheDocumentActedOn() {
    Fixture f;
    const int first = f.note("上海"), second = f.note("上海");
    {
        auto w = f.open(std::make_unique<Tfrm_get>(f.t.db(), f.t.session(), f.t.settings()));
        auto* list = c<QTableView>(w.get(), "grd_main");
        const QString shownFirst = c(w.get(), "edt_Otrans_id")->text();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        const QString shownNow = c(w.get(), "edt_Otrans_id")->text();
        QVERIFY(shownNow != shownFirst);
        f.ui.prompts().answers = {true};
        alt(Qt::Key_C);
        key(Qt::Key_Space);
        QCOMPARE(f.ui.prompts().lastText(), QString("已经审核"));
        QCOMPARE(f.statusOf("O_Trans_order", "Otrans_id", shownNow.toInt()), status::Processed);
        QCOMPARE(f.statusOf("O_Trans_order", "Otrans_id", shownFirst.toInt()), status::Unprocessed);
    }
    Q_UNUSED(first);
    Q_UNUSED(second);
    const int billA = f.bill("上海"), billB = f.bill("上海");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    auto* list = c<QTableView>(w.get(), "grdMove_order");
    QCOMPARE(list->model()->rowCount(), 2);
    const int shownFirst = w->billId();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    const int shownNow = w->billId();
    QVERIFY(shownNow != shownFirst);
    // 删除 by Alt+D waits on 确定, which Space presses
    alt(Qt::Key_D);
    QCOMPARE(focused(), QString("Save_ToolButton"));
    key(Qt::Key_Space);
    QCOMPARE(f.t.count("Move_order", "Move_ID = ?", {shownNow}), 0);
    QCOMPARE(f.t.count("Move_order", "Move_ID = ?", {shownFirst}), 1);
    QVERIFY((shownNow == billA || shownNow == billB) &&
            (shownFirst == billA || shownFirst == billB));
}

// A dispatch window open while the current station changes starts its next bill from the
// station as it is now.
void TestRoadWindows::newBillTakesTheStationAsItIsNow() {
    Fixture f;
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    QCOMPARE(c(w.get(), "edt_Send_addr")->text(), QString("北京"));
    QTest::mouseClick(w->toolButton("Cancel_ToolButton"), Qt::LeftButton);
    QVERIFY(f.t.db().exec("UPDATE stage SET is_now = CASE WHEN Area_id = ? THEN ? ELSE ? END",
                          {QStringLiteral("上海"), status::Yes, status::No}));
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    QCOMPARE(c(w.get(), "edt_Send_addr")->text(), QString("上海"));
    QCOMPARE(c(w.get(), "edt_Send_tel")->text(),
             f.t.db()
                 .scalar("SELECT Tel FROM stage WHERE Area_id = ?", {QStringLiteral("上海")})
                 .toString());
}

void TestRoadWindows::billWithoutLinesIsRefused() {
    Fixture f;
    f.ticket("上海");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    // a new bill whose only line was dragged back
    fillNewBill(w.get(), "上海");
    auto* lines = c<QTableView>(w.get(), "grdMove_ticket");
    lines->setFocus();
    QTest::keyClick(lines, Qt::Key_Home);
    QTest::keyClick(lines, Qt::Key_Delete);
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().lastText(), QString("没有作业票明细!"));
    QVERIFY(w->isAdding());
    QCOMPARE(f.t.count("Move_order"), 0);
    // the first empty field is named before the lines are looked at
    c(w.get(), "edt_Tatl_fund")->clear();
    w->toolButton("Save_ToolButton")->click();
    QCOMPARE(f.ui.prompts().lastText(), QString("没有填写总运费!"));
    QCOMPARE(w->focusWidget(), c(w.get(), "edt_Tatl_fund"));
    w->toolButton("Cancel_ToolButton")->click();
}

void TestRoadWindows::prepaidAboveTotalIsRefused() {
    Fixture f;
    f.ticket("上海");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    fillNewBill(w.get(), "上海");
    c(w.get(), "edt_Befor_fund")->setText("600");
    QVERIFY(!w->prepaidLeft());
    QCOMPARE(f.ui.prompts().lastText(), QString("预付款大于计金额"));
    f.ui.prompts().prompts.clear();
    w->toolButton("Save_ToolButton")->click();
    QCOMPARE(f.ui.prompts().lastText(), QString("预付款大于计金额"));
    QCOMPARE(f.t.count("Move_order"), 0);
    c(w.get(), "edt_Befor_fund")->setText("120.5");
    QVERIFY(w->prepaidLeft());
    QCOMPARE(c(w.get(), "edt_Result_fund")->text(), QString("379.5"));
    w->toolButton("Save_ToolButton")->click();
    QCOMPARE(f.t.db().scalar("SELECT Result_fund FROM Move_order WHERE Move_ID = 1").toDouble(),
             379.5);
}

void TestRoadWindows::deleteReturnsTickets() {
    Fixture f;
    const qint64 a = f.ticket("上海"), b = f.ticket("上海");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    fillNewBill(w.get(), "上海");
    w->toolButton("Save_ToolButton")->click();
    QCOMPARE(f.t.count("Move_ticket", "Move_ID = 1"), 2);
    w->toolButton("Delete_ToolButton")->click();
    QVERIFY(w->isDeleting());
    w->toolButton("Save_ToolButton")->click();
    QVERIFY(!w->isEditState());
    QCOMPARE(f.t.count("Move_order"), 0);
    QCOMPARE(f.t.count("Move_ticket"), 0);
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", a), status::Unprocessed);
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", b), status::Unprocessed);
    // bills that have left cannot be edited or deleted
    QCOMPARE(f.bill("上海"), 2);
    QVERIFY(road::departBill(f.t.db(), f.t.session(), 2));
    c<QComboBox>(w.get(), "cbxStaTus")->setCurrentText(status::Departed);
    w->toolButton("Edit_ToolButton")->click();
    QVERIFY(!w->isEditState());
    w->toolButton("Delete_ToolButton")->click();
    QVERIFY(!w->isEditState());
    QVERIFY(!f.t.db().inTransaction());
}

void TestRoadWindows::completionOnlyUnderItsStatus_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("said"); // empty: the step starts
    QTest::newRow("完成 under 未起运") << status::NotDeparted << "New_ToolButton"
                                       << "运输单 NO.1 还没有起运，不能完成";
    QTest::newRow("起运 under 已起运") << status::Departed << "Edit_ToolButton"
                                       << "运输单 NO.2 已经起运。";
    QTest::newRow("完成 under 已完成") << status::Completed << "New_ToolButton"
                                       << "运输单 NO.3 已经完成。";
    QTest::newRow("起运 under 已完成") << status::Completed << "Edit_ToolButton"
                                       << "运输单 NO.3 已经完成，不能再起运。";
    QTest::newRow("起运 under 未起运") << status::NotDeparted << "Edit_ToolButton"
                                       << "";
    QTest::newRow("完成 under 已起运") << status::Departed << "New_ToolButton"
                                       << "";
}

void TestRoadWindows::completionOnlyUnderItsStatus() {
    QFETCH(QString, filter);
    QFETCH(QString, button);
    QFETCH(QString, said);
    const bool starts = said.isEmpty();
    Fixture f;
    // one bill of each status
    const QStringList words = status::billWords();
    for (int i = 0; i < words.size(); ++i) {
        QCOMPARE(f.bill("上海"), i + 1);
        f.t.db().exec("UPDATE Move_order SET status = ? WHERE Move_ID = ?", {words[i], i + 1});
    }
    auto w = f.open(std::make_unique<TFBSM_tydwc>(f.t.db(), f.t.session(), f.t.settings()));
    chooseInPopup(c<QComboBox>(w.get(), "cbxStaTus"), filter);
    QTest::mouseClick(w->toolButton(button), Qt::LeftButton);
    QCOMPARE(w->isEditState(), starts);
    QVERIFY(!f.t.db().inTransaction()); // nothing waits for 确定
    // a step that cannot start says why, naming the bill
    if (starts)
        QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
    else
        QVERIFY2(f.ui.prompts().lastText().startsWith(said), qPrintable(f.ui.prompts().lastText()));
    if (starts)
        w->toolButton("Cancel_ToolButton")->click();
    for (int i = 0; i < words.size(); ++i)
        QCOMPARE(f.statusOf("Move_order", "Move_ID", i + 1), words[i]);
}

void TestRoadWindows::cancelledCompletionChangesNothing() {
    Fixture f;
    const qint64 ticket = f.ticket("上海");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    fillNewBill(w.get(), "上海");
    w->toolButton("Save_ToolButton")->click();
    QVERIFY(road::departBill(f.t.db(), f.t.session(), 1));
    w.reset();
    auto done = f.open(std::make_unique<TFBSM_tydwc>(f.t.db(), f.t.session(), f.t.settings()));
    c<QComboBox>(done.get(), "cbxStaTus")->setCurrentText(status::Departed);
    done->toolButton("New_ToolButton")->click();
    QVERIFY(done->isAdding());
    done->toolButton("Cancel_ToolButton")->click();
    QVERIFY(!f.t.db().inTransaction());
    QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::Departed);
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", ticket), status::Processed);
    // the header is display only
    QVERIFY(!c<QWidget>(done.get(), "pnlHead")->isEnabled());
}

void TestRoadWindows::closingWhileEditingRollsBack() {
    Fixture f;
    const qint64 ticket = f.ticket("上海");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    fillNewBill(w.get(), "上海");
    QCOMPARE(w->lineCount(), 1);
    f.ui.prompts().answers = {true}; // 是否退出？
    QVERIFY(w->close());
    QCOMPARE(f.ui.prompts().lastText(), QString("是否退出？"));
    QVERIFY(!f.t.db().inTransaction());
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", ticket), status::Unprocessed);
    QCOMPARE(f.t.count("Move_ticket"), 0);
}

void TestRoadWindows::browserBillPanelAndPlaces() {
    Fixture f;
    const qint64 loose = f.ticket("上海");
    f.ticket("广州");
    auto w = f.open(std::make_unique<TfrmMove>(f.t.db(), f.t.session(), f.t.settings()));
    auto* grid = c<QTableView>(w.get(), "GrdDetail");
    QCOMPARE(column(grid, "作业票ID").size(), 2);
    QCOMPARE(c(w.get(), "edtT_ticket_id")->text(), QString::number(loose));
    // a ticket on no bill: an empty bill panel
    QVERIFY(c(w.get(), "edtB_Move_NO")->text().isEmpty());
    QCOMPARE(column(c<QTableView>(w.get(), "GrdGoods"), "货品名称"), QStringList{"方便面"});
    // the place box is rebuilt when the clerk clicks into it
    auto* place = c<QComboBox>(w.get(), "ComboBox1");
    place->setEditText("旧的");
    QTest::mouseClick(c<QAbstractButton>(w.get(), "RadioGroup1_0"),
                      Qt::LeftButton); // the focus elsewhere first
    QTest::mouseClick(place->lineEdit(), Qt::LeftButton);
    QStringList places;
    for (int i = 0; i < place->count(); ++i)
        places << place->itemText(i);
    places.sort();
    QCOMPARE(places, (QStringList{"上海", "广州"}));
    QVERIFY(place->currentText().isEmpty());
    // a place chosen from the drop-down keeps its condition when the status changes
    place->showPopup();
    QAbstractItemView* popup = place->view();
    QTRY_VERIFY(popup->isVisible());
    const QModelIndex guangzhou = popup->model()->index(place->findText("广州"), 0);
    popup->scrollTo(guangzhou);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(guangzhou).center());
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(place->currentText(), QString("广州"));
    QCOMPARE(column(grid, "作业票ID").size(), 1);
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    c<QAbstractButton>(w.get(), "RadioGroup1_1")->click(); // 已处理
    QCOMPARE(grid->model()->rowCount(), 0);
    // a place without tickets of the status: the message names both
    w->placeChosen("广州");
    QCOMPARE(f.ui.prompts().lastText(), QString("现在数据库中没有收货地：广州 [已处理]的作业票！"));
    QCOMPARE(f.ui.prompts().prompts.last().title, QString("提示！"));
    // 打印 on an empty list does nothing
    f.ui.prompts().printDir = f.ui.filesDir();
    w->toolButton("Print_ToolButton")->click();
    QVERIFY(f.ui.prompts().printedFiles.isEmpty());
}

namespace {
// A scanner: the code typed into 扫描, then Enter.
void scan(QWidget* w, const QString& code) {
    auto* field = c(w, "edt_scan");
    field->setFocus();
    field->selectAll();
    test::typeText(field, code);
    QTest::keyClick(field, Qt::Key_Return);
}
} // namespace

void TestRoadWindows::scannedCodesFindAndLoadTickets() {
    Fixture f;
    const int shanghaiNote = f.note("上海"), guangzhouNote = f.note("广州"),
              waitingNote = f.note("上海");
    const qint64 a = *road::processNote(f.t.db(), f.t.session(), shanghaiNote),
                 b = *road::processNote(f.t.db(), f.t.session(), guangzhouNote);
    const QString codeA = pieces::pieceCode(shanghaiNote, 2),
                  codeB = pieces::pieceCode(guangzhouNote, 1);

    // the ticket browser shows the ticket of a scanned piece, whatever the list showed before
    auto browser = f.open(std::make_unique<TfrmMove>(f.t.db(), f.t.session(), f.t.settings()));
    c<QAbstractButton>(browser.get(), "RadioGroup1_1")->click(); // 已处理: neither ticket listed
    scan(browser.get(), codeB);
    QCOMPARE(c(browser.get(), "edtT_ticket_id")->text(), QString::number(b));
    QVERIFY(c<QAbstractButton>(browser.get(), "RadioGroup1_0")->isChecked());
    scan(browser.get(), pieces::pieceCode(waitingNote, 1));
    QCOMPARE(f.ui.prompts().lastText(),
             QString("托运单 %1 还没有处理成作业票（未处理）。").arg(documentNumber(waitingNote)));
    scan(browser.get(), "999999-1");
    QCOMPARE(f.ui.prompts().lastText(), QString("条码“999999-1”没有找到对应的托运单。"));
    QCOMPARE(browser->focusWidget(), c(browser.get(), "edt_scan"));
    browser.reset();

    // while a bill is made, a scanned piece goes onto it by the drag's rule
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    w->toolButton("New_ToolButton")->click();
    c<QComboBox>(w.get(), "cbxRece_addr")->setCurrentText("上海");
    scan(w.get(), codeA);
    QCOMPARE(w->draft().tickets(), QList<qint64>{a});
    QCOMPARE(column(c<QTableView>(w.get(), "grdP_Task_ticket"), "作业票ID"),
             QStringList{}); // no longer waiting
    scan(w.get(), codeA);
    QCOMPARE(f.ui.prompts().lastText(), QString("作业票 %1 已在这张运输单上。").arg(a));
    scan(w.get(), codeB); // another place: refused, as a drag would be
    QCOMPARE(f.ui.prompts().lastText(),
             QString("作业票 %1 的收货地是 广州，不是这张运输单的收货地 上海。").arg(b));
    QCOMPARE(w->draft().tickets(), QList<qint64>{a});
    w->toolButton("Cancel_ToolButton")->click();
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", a), status::Unprocessed); // nothing written

    // browsing: a loaded piece shows the bill that carries it, even one the list did not show
    road::BillDraft draft = *road::BillDraft::create(f.t.db());
    draft.addTickets({b});
    road::Bill bill;
    bill.receAddr = "广州";
    bill.addDate = QDateTime::currentDateTime().addDays(-30);
    QVERIFY(draft.save(f.t.db(), f.t.session(), test::filledIn(bill)));
    QVERIFY(road::departBill(f.t.db(), f.t.session(), draft.billId()));
    scan(w.get(), codeB);
    auto* list = c<QTableView>(w.get(), "grdMove_order");
    QVERIFY(list->currentIndex().isValid());
    QCOMPARE(static_cast<PagedListModel*>(list->model())
                 ->record(list->currentIndex().row())
                 .value("Move_ID")
                 .toInt(),
             draft.billId());
    scan(w.get(), codeA);
    QVERIFY(f.ui.prompts().lastText().contains("还没有装上运输单"));
}

QTEST_MAIN(TestRoadWindows)
#include "tst_road_windows.moc"

void TestRoadWindows::anotherPlaceEmptiesTheBill() {
    Fixture f;
    const qint64 shanghai = f.ticket("上海");
    const qint64 guangzhou = f.ticket("广州");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    // a bill being made has not arrived: its arrival is 完成's to record
    auto* arrival = c<QDateTimeEdit>(w.get(), "dtpEnd_date");
    QVERIFY(!arrival->isEnabled());
    QCOMPARE(arrival->dateTime(), arrival->minimumDateTime());
    auto* place = c<QComboBox>(w.get(), "cbxRece_addr");
    chooseInPopup(place, "上海");
    auto* tickets = c<QTableView>(w.get(), "grdP_Task_ticket");
    QCOMPARE(column(tickets, "作业票ID"), QStringList{QString::number(shanghai)});
    tickets->setCurrentIndex(tickets->model()->index(0, 0));
    QTest::mouseClick(w->findChild<QPushButton*>("btnLoad"), Qt::LeftButton);
    QCOMPARE(w->draft().tickets(), QList<qint64>{shanghai});

    // another place: the clerk is asked; No keeps the place and the loaded ticket
    f.ui.prompts().answers = {false};
    chooseInPopup(place, "广州");
    QVERIFY2(f.ui.prompts().lastText().contains("全部卸下"), qPrintable(f.ui.prompts().lastText()));
    QCOMPARE(place->currentText(), QString("上海"));
    QCOMPARE(w->draft().tickets(), QList<qint64>{shanghai});
    // Yes empties the bill and offers the new place's tickets
    f.ui.prompts().answers = {true};
    chooseInPopup(place, "广州");
    QCOMPARE(place->currentText(), QString("广州"));
    QVERIFY(w->draft().tickets().isEmpty());
    QCOMPARE(c<QTableView>(w.get(), "grdMove_ticket")->model()->rowCount(), 0);
    QCOMPARE(column(tickets, "作业票ID"), QStringList{QString::number(guangzhou)});
    QCOMPARE(f.statusOf("P_Task_ticket", "ticket_id", shanghai), status::Unprocessed);
}

void TestRoadWindows::stepsRecordTheTimeTyped() {
    Fixture f;
    f.ticket("上海");
    QCOMPARE(f.bill("上海"), 1);
    auto w = f.open(std::make_unique<TFBSM_tydwc>(f.t.db(), f.t.session(), f.t.settings()));
    auto* filter = c<QComboBox>(w.get(), "cbxStaTus");
    auto* start = c<QDateTimeEdit>(w.get(), "dtpStart_date");
    auto* end = c<QDateTimeEdit>(w.get(), "dtpEnd_date");
    const auto stored = [&](const char* column) {
        return Dialect::dateFrom(
            f.t.db().scalar(QStringLiteral("SELECT %1 FROM Move_order WHERE Move_ID = 1")
                                .arg(QLatin1String(column))));
    };

    // 起运: the departure time opens, set to now; the clerk empties it, then types tomorrow
    chooseInPopup(filter, status::NotDeparted);
    QTest::mouseClick(w->toolButton("Edit_ToolButton"), Qt::LeftButton);
    QVERIFY(w->isEditing());
    QVERIFY(start->isEnabled() && !end->isEnabled());
    QVERIFY(qAbs(start->dateTime().secsTo(QDateTime::currentDateTime())) < 120);
    // an emptied time is no time: said, the step still open, nothing written
    const QDateTime opened = start->dateTime();
    start->setFocus();
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(start, Qt::Key_Backspace);
    QVERIFY2(start->text().trimmed().isEmpty() || !start->hasAcceptableInput(),
             qPrintable(start->text()));
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().lastText(), QString("请填写起运时间。"));
    QVERIFY(w->isEditing());
    QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::NotDeparted);
    // emptied and left (the click on 确定 may take the focus): blank, not the time it showed
    f.ui.prompts().prompts.clear();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    start->setFocus();
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(start, Qt::Key_Backspace);
    auto* lines = c<QTableView>(w.get(), "grdMove_ticket");
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {},
                      QPoint(5, lines->viewport()->height() - 5)); // below its rows
    QVERIFY(!start->hasFocus());
    QCOMPARE(start->text().trimmed(), QString());
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().lastText(), QString("请填写起运时间。"));
    QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::NotDeparted);
    // its calendar opens on this month, not on the blank's
    QTest::mouseClick(start, Qt::LeftButton, {}, QPoint(start->width() - 6, start->height() / 2));
    QTRY_VERIFY(start->calendarWidget()->isVisible());
    QCOMPARE(start->calendarWidget()->yearShown(), QDate::currentDate().year());
    QCOMPARE(start->calendarWidget()->monthShown(), QDate::currentDate().month());
    QVERIFY(QApplication::activePopupWidget());
    QApplication::activePopupWidget()->close(); // nothing chosen
    QCOMPARE(start->text().trimmed(), QString());
    // a time typed into the blank field is the one taken: tomorrow's, as typed
    const QDateTime departed = opened.addDays(1);
    start->setFocus();
    QTest::keyClicks(start, departed.toString("yyyyMMddHHmm"));
    QCOMPARE(start->dateTime(), departed);
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::Departed);
    QCOMPARE(stored("Start_date"), departed);
    QVERIFY(!c<QWidget>(w.get(), "pnlHead")->isEnabled()); // display only again

    // 完成: now is before tomorrow's departure: refused, and the step stays open
    chooseInPopup(filter, status::Departed);
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    QVERIFY(w->isAdding());
    QVERIFY(end->isEnabled() && !start->isEnabled());
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QVERIFY2(f.ui.prompts().lastText().contains("早于起运时间"),
             qPrintable(f.ui.prompts().lastText()));
    QVERIFY(w->isAdding());
    QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::Departed);
    // the arrival typed three days on is the one kept
    const QDateTime arrived = end->dateTime().addDays(3);
    stepDays(end, 3);
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.statusOf("Move_order", "Move_ID", 1), status::Completed);
    QCOMPARE(stored("End_date"), arrived);
    QCOMPARE(stored("Start_date"), departed);
}

// 起运 started on a bill another clerk departs before 确定: refused, written once, and the
// window back on its list as it now stands, not left editing a bill it can no longer depart.
void TestRoadWindows::stepTakenMeanwhileEndsTheStep() {
    Fixture f;
    f.ticket("上海");
    QCOMPARE(f.bill("上海"), 1);
    f.ticket("广州");
    QCOMPARE(f.bill("广州"), 2);
    auto w = f.open(std::make_unique<TFBSM_tydwc>(f.t.db(), f.t.session(), f.t.settings()));
    chooseInPopup(c<QComboBox>(w.get(), "cbxStaTus"), status::NotDeparted);
    auto* list = c<QTableView>(w.get(), "grdMove_order");
    QCOMPARE(list->model()->rowCount(), 2);
    const int bill =
        static_cast<PagedListModel*>(list->model())->record(0).value("Move_ID").toInt();
    QTest::mouseClick(w->toolButton("Edit_ToolButton"), Qt::LeftButton);
    QVERIFY(w->isEditing());
    QVERIFY(road::departBill(f.t.db(), test::adminSession(), bill)); // the other clerk
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QVERIFY2(f.ui.prompts().lastText().contains(
                 QString("%1 已被其他用户起运（").arg(documentNumber(bill))),
             qPrintable(f.ui.prompts().lastText()));
    QVERIFY(!w->isEditing());
    QCOMPARE(f.statusOf("Move_order", "Move_ID", bill), status::Departed);
    QCOMPARE(f.t.db()
                 .scalar("SELECT COUNT(*) FROM audit_log WHERE table_name = 'Move_order' AND "
                         "record_key = ? AND action = ?",
                         {QString::number(bill), audit::action::Depart})
                 .toInt(),
             1);
    // the list without the departed bill, and the other one shown
    QCOMPARE(list->model()->rowCount(), 1);
    QVERIFY(static_cast<PagedListModel*>(list->model())->record(0).value("Move_ID").toInt() !=
            bill);
    QVERIFY(!c<QWidget>(w.get(), "pnlHead")->isEnabled());
}

void TestRoadWindows::numberTakenByAnotherIsSaid() {
    Fixture f;
    auto w = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    const QString shown = c(w.get(), "edtOtrans_NO")->text();
    // another clerk saves first and takes the number shown here
    const int other = f.note("广州");
    QCOMPARE(documentNumber(other), shown);
    fillNoteToShanghai(w.get());
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QVERIFY2(w->isBrowsing(), qPrintable(f.ui.prompts().lastText()));
    QCOMPARE(f.ui.prompts().lastText(),
             QStringLiteral("已保存为 %1").arg(documentNumber(other + 1)));
    QCOMPARE(f.t.count("O_Trans_order", "Otrans_id = ? AND Rece_addr = ?",
                       {other + 1, QStringLiteral("上海")}),
             1);
}
