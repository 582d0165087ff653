// Two windows open at once on one database, driven by mouse and keyboard: what one window
// saves stays saved whatever the other does, and a draft dropped with 取消 leaves no trace.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "core/db/counters.h"
#include "core/db/demo_data.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "support/road_fixture.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/masterdata/master_windows.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/consignment_entry_window.h"
#include "ui/workflow/processing_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// Looks up a child by object name and type, with QLineEdit as the default type. A control that is
// missing, or that has another type, stops the whole run through qFatal, so callers use the
// pointer without checking it.
template <typename T = QLineEdit> T* c(QWidget* w, const char* name) {
    T* child = w->findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

// Sends a real press and release through QTest rather than calling the slot. The button therefore
// has to be shown and enabled for the click to count, as it would for a clerk.
void click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
}

// Focus is given first so that the text test::typeText types lands in this field, as when a clerk
// clicks into it.
void type(QWidget* w, const QString& text) {
    w->setFocus();
    test::typeText(w, text);
}

// Each test builds its own Fixture: a fresh TestDatabase seeded with the demo data. Because ui is
// declared before t, the harness is built before the database and destroyed after it.
struct Fixture {
    Fixture() : t(false) { demo::seed(t.db()); }
    // Takes ownership of the window and hands it back. If the window is never exposed, only a
    // warning is logged and the test carries on.
    template <typename W> std::unique_ptr<W> open(std::unique_ptr<W> w) {
        w->resize(1280, 820);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }
    // Reads the stored counter for a table. Tests compare it before and after a save to tell
    // whether a number was used up.
    int counter(const char* table) { return *bhzt::read(t.db(), table); }
    // A stored note to 上海 with one line, as another clerk left it.
    int note() {
        // The draft is created on the fixture database, so the saved note is ordinary stored data
        // for the windows opened later.
        consignment::NoteDraft d = *consignment::NoteDraft::create(t.db());
        d.addLine({"书", "箱", "普通货物", 0, "1", "1", "0.1", "10"});
        consignment::NoteHeader h;
        h.sendName = "发货人";
        h.receAddr = "上海";
        h.isDate = QDateTime::currentDateTime();
        h.receDate = h.isDate.addDays(2); // never the same day, so a swap shows
        h.pieces = "1";
        h = test::filledIn(h); // the rest of what 确定 asks of a note
        // Returns the new note's id, or -1 if the save fails. The check case later looks for a
        // P_Task_ticket row under exactly this id.
        return d.save(t.db(), t.session(), h, "北京") ? d.noteId() : -1;
    }
    UiHarness ui;
    TestDatabase t;
};

// 增加 in 收货维护 and a header and goods lines typed as a clerk types them.
void startNote(TFBSM_SHXX* w, int lines) {
    // 增加 comes first so the window is in adding state before any field is typed into.
    click(w->toolButton("New_ToolButton"));
    type(c(w, "edt_Send_name"), "京华电子");
    type(c(w, "edt_Send_tel"), "01064881234");
    type(c<QComboBox>(w, "cbxRece_addr"), "上海");
    type(c(w, "edtRece_name"), "周敏");
    type(c(w, "edt_Rece_tel"), "02163451234");
    type(c<QComboBox>(w, "cbx_Step"), "普");
    type(c<QComboBox>(w, "cbx_Paytype"), "现");
    type(c(w, "edt_Rece_unit"), "南京东路300号");
    // The three amounts agree: 200 = 150 + 50.
    type(c(w, "edt_Tatl_fund"), "200");
    type(c(w, "edt_Befor_fund"), "150");
    type(c(w, "edt_Result_fund"), "50");
    // Each pass fills the goods fields and presses btnSaveLine, which adds one line to the draft.
    // The first line is 方便面 and any later line is 茶叶, each with 4 pieces, weight 10, volume 0.2
    // and value 240.
    for (int i = 0; i < lines; ++i) {
        type(c(w, "edt_T_goods_name"), i == 0 ? "方便面" : "茶叶");
        type(c<QComboBox>(w, "cbx_T_unit"), "箱");
        type(c<QComboBox>(w, "cbx_T_character"), "普通货物");
        type(c(w, "edt_T_amount"), "4");
        type(c(w, "edt_T_weight"), "10");
        type(c(w, "edt_Volume"), "0.2");
        type(c(w, "edt_Bjje"), "240");
        click(c<QPushButton>(w, "btnSaveLine"));
    }
}

} // namespace

class TestTwoWindows : public QObject {
    Q_OBJECT
private slots:
    void otherWindowsSaveOutlivesTheDraft_data();
    void otherWindowsSaveOutlivesTheDraft();
    void failedCommitKeepsTheDraft();
    void previewedNumberTakenByAnotherClerk();
    void openListsFollowSaves();
};

// Builds six rows: each of the three other windows, paired with the entry window either cancelling
// or saving afterwards.
void TestTwoWindows::otherWindowsSaveOutlivesTheDraft_data() {
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("entrySaves");
    for (const char* other : {"area", "check", "departure"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, entry cancelled").arg(other)))
            << other << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, entry saved").arg(other))) << other << true;
    }
}

void TestTwoWindows::otherWindowsSaveOutlivesTheDraft() {
    QFETCH(QString, other);
    QFETCH(bool, entrySaves);
    Fixture f;
    // This waiting note gives the check window something to audit in the "check" rows.
    const int waiting = f.note();
    const int bill = test::storedBill(f.t, "上海"); // no lines: as older data holds it
    QVERIFY(bill > 0);
    // Snapshot of row counts and counters, so the later checks can compare against them.
    const int notes = f.t.count("O_Trans_order"), lines = f.t.count("O_Trans_detail");
    const int noteCounter = f.counter("O_Trans_order"), lineCounter = f.counter("O_Trans_detail");

    auto entry = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
    // The draft holds one goods line and nothing is stored yet. The other window's save happens
    // while this draft is open.
    startNote(entry.get(), 1);
    QCOMPARE(entry->goodsLineCount(), 1);

    // meanwhile the clerk saves something in another window
    if (other == "area") {
        auto w = f.open(std::make_unique<Tfrm_area>(f.t.db(), f.t.session(), f.t.settings()));
        click(w->button("btn_add"));
        type(c(w.get(), "edt_Area_name"), "西北");
        click(w->button("btn_save"));
        QCOMPARE(f.ui.prompts().lastText(), QString("数据已经存盘"));
    } else if (other == "check") {
        auto w = f.open(std::make_unique<Tfrm_get>(f.t.db(), f.t.session(), f.t.settings()));
        // Preloads one true answer for the confirmation the check raises.
        f.ui.prompts().answers = {true};
        click(w->button("btn_check"));
        QCOMPARE(f.ui.prompts().lastText(), QString("已经审核"));
    } else {
        auto w = f.open(std::make_unique<TFBSM_tydwc>(f.t.db(), f.t.session(), f.t.settings()));
        // 起运 then 保存 departs the stored bill. Leaving edit state shows that the save went through.
        click(w->toolButton("Edit_ToolButton")); // 起运
        click(w->toolButton("Save_ToolButton"));
        QVERIFY(!w->isEditState());
    }
    // Clears earlier prompts so the next check sees only prompts raised by the entry window.
    f.ui.prompts().prompts.clear();

    // Each row either saves the open draft with 确定 or drops it with 取消.
    click(entry->toolButton(entrySaves ? "Save_ToolButton" : "Cancel_ToolButton"));
    // No prompt may appear at all. If one does, its text becomes the failure message.
    QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
    QVERIFY(!entry->isEditState());

    // the other window's save is there
    if (other == "area")
        QCOMPARE(f.t.count("Area", "Area_name = '西北'"), 1);
    else if (other == "check")
        QCOMPARE(f.t.count("P_Task_ticket", "Otrans_id = ?", {waiting}), 1);
    else
        QCOMPARE(
            f.t.db().scalar("SELECT status FROM Move_order WHERE Move_ID = ?", {bill}).toString(),
            status::Departed);
    // and the note is there whole, or not at all
    const int saved = entrySaves ? 1 : 0;
    // Worked case: if notes was 1 and the entry saved, there are now 2 notes, 1 more line, and
    // both counters have moved by 1. A cancelled draft leaves all four values unchanged, so it
    // uses up no number.
    QCOMPARE(f.t.count("O_Trans_order"), notes + saved);
    QCOMPARE(f.t.count("O_Trans_detail"), lines + saved);
    QCOMPARE(f.counter("O_Trans_order"), noteCounter + saved);
    QCOMPARE(f.counter("O_Trans_detail"), lineCounter + saved);
    // Neither window may leave a transaction open after its save or cancel.
    QVERIFY(!f.t.db().inTransaction());
    // the next note starts under the next free number, with no lines
    click(entry->toolButton("New_ToolButton"));
    // The previewed number is the current counter. If noteCounter was 5, a cancelled run shows 5
    // and a saved run shows 6.
    QCOMPARE(c(entry.get(), "edtOtrans_id")->text(), QString::number(noteCounter + saved));
    QCOMPARE(c<QTableView>(entry.get(), "grdO_Trans_detail")->model()->rowCount(), 0);
    // Drops the fresh draft so the window is out of edit state before it is destroyed.
    click(entry->toolButton("Cancel_ToolButton"));
}

void TestTwoWindows::failedCommitKeepsTheDraft() {
    Fixture f;
    // a check the engine runs only at commit refuses the first 确定
    if (test::onServer()) {
        QVERIFY(f.t.db().exec("CREATE TABLE commit_guard (x INTEGER)"));
        QVERIFY(f.t.db().exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$ BEGIN IF EXISTS (SELECT 1 FROM commit_guard) THEN RAISE "
                              "EXCEPTION 'disk full'; END IF; "
                              "RETURN NULL; END $$"));
        QVERIFY(
            f.t.db().exec("CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT ON O_Trans_order "
                          "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse()"));
    } else {
        QVERIFY(f.t.db().exec("PRAGMA foreign_keys = ON"));
        QVERIFY(f.t.db().exec("CREATE TABLE commit_parent (id INTEGER PRIMARY KEY)"));
        QVERIFY(f.t.db().exec("CREATE TABLE commit_guard (x INTEGER REFERENCES commit_parent(id) "
                              "DEFERRABLE INITIALLY DEFERRED)"));
        QVERIFY(f.t.db().exec("CREATE TRIGGER at_commit AFTER INSERT ON O_Trans_order WHEN "
                              "(SELECT COUNT(*) FROM commit_parent) = 0 BEGIN INSERT INTO "
                              "commit_guard VALUES (1); END"));
    }
    // Only the server needs arming here. On SQLite the empty commit_parent already arms the guard.
    if (test::onServer())
        QVERIFY(f.t.db().exec("INSERT INTO commit_guard VALUES (1)"));
    const int noteCounter = f.counter("O_Trans_order"), lineCounter = f.counter("O_Trans_detail");

    auto entry = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
    startNote(entry.get(), 2);
    click(entry->toolButton("Save_ToolButton"));
    // The first 确定 raises exactly one prompt, and it is an error.
    QCOMPARE(f.ui.prompts().prompts.size(), 1);
    QCOMPARE(f.ui.prompts().prompts.at(0).kind, PromptKind::Error);
    // The window stays in adding state with both lines in the draft and in the grid. No row and no
    // counter step survives the rollback.
    QVERIFY(entry->isAdding());
    QCOMPARE(entry->goodsLineCount(), 2);
    QCOMPARE(c<QTableView>(entry.get(), "grdO_Trans_detail")->model()->rowCount(), 2);
    QCOMPARE(f.t.count("O_Trans_order"), 0);
    QCOMPARE(f.t.count("O_Trans_detail"), 0);
    QCOMPARE(f.counter("O_Trans_order"), noteCounter);
    QCOMPARE(f.counter("O_Trans_detail"), lineCounter);
    QVERIFY(!f.t.db().inTransaction());

    // room again: the same draft goes through whole on the next 确定
    QVERIFY(f.t.db().exec(test::onServer() ? "DELETE FROM commit_guard"
                                           : "INSERT INTO commit_parent VALUES (1)"));
    f.ui.prompts().prompts.clear();
    click(entry->toolButton("Save_ToolButton"));
    QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
    QVERIFY(!entry->isEditState());
    QCOMPARE(f.t.count("O_Trans_order"), 1);
    // The kept draft is stored under the number that was free before the failure, with both of its
    // lines.
    QCOMPARE(f.t.count("O_Trans_detail", "Otrans_id = ?", {noteCounter}), 2);
}

void TestTwoWindows::previewedNumberTakenByAnotherClerk() {
    // two entry windows (two clerks) show the same next number; the second to save gets the
    // next free one and is shown it
    Fixture f;
    // Two entry windows on the same database stand for two clerks.
    auto first = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
    auto second = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
    startNote(first.get(), 1);
    startNote(second.get(), 2);
    // Neither has saved yet, so both preview the same NO.1.
    QCOMPARE(c(first.get(), "edtOtrans_NO")->text(), QString("NO.1"));
    QCOMPARE(c(second.get(), "edtOtrans_NO")->text(), QString("NO.1"));
    // The second clerk saves first and keeps the number shown.
    click(second->toolButton("Save_ToolButton"));
    QVERIFY2(f.ui.prompts().prompts.isEmpty(),
             qPrintable(f.ui.prompts().lastText())); // kept the number shown
    // The first clerk's save finds NO.1 taken. The note is stored under NO.2, and exactly one
    // prompt reports that.
    click(first->toolButton("Save_ToolButton"));
    // the first clerk is told the number the note got instead of the one shown
    QCOMPARE(f.ui.prompts().texts(), QStringList{"已保存为 NO.2"});
    QCOMPARE(c(second.get(), "edtOtrans_NO")->text(), QString("NO.1"));
    QCOMPARE(c(first.get(), "edtOtrans_NO")->text(), QString("NO.2"));
    // The second clerk's two lines sit under note 1 and the first clerk's one line under note 2.
    // Detail ids 1 to 3 are used with no gap.
    QCOMPARE(f.t.count("O_Trans_detail", "Otrans_id = 1"), 2);
    QCOMPARE(f.t.count("O_Trans_detail", "Otrans_id = 2"), 1);
    QCOMPARE(f.t.count("O_Trans_detail", "ID IN (1, 2, 3)"), 3);
}

void TestTwoWindows::openListsFollowSaves() {
    Fixture f;
    // Both list windows are opened on an empty database, so their grids start with no rows.
    auto processing = f.open(std::make_unique<Tfrm_get>(f.t.db(), f.t.session(), f.t.settings()));
    auto completion =
        f.open(std::make_unique<TFBSM_tydwc>(f.t.db(), f.t.session(), f.t.settings()));
    auto* notes = c<QTableView>(processing.get(), "grd_main");
    auto* bills = c<QTableView>(completion.get(), "grdMove_order");
    QCOMPARE(notes->model()->rowCount(), 0);
    QCOMPARE(bills->model()->rowCount(), 0);
    // a note saved in 收货维护 shows in the open processing window, a bill in the completion window
    auto entry = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
    startNote(entry.get(), 1);
    click(entry->toolButton("Save_ToolButton"));
    // QTRY_COMPARE polls while the event loop runs, so the list may refresh after the save
    // returns.
    QTRY_COMPARE(notes->model()->rowCount(), 1);
    QVERIFY(processing->button("btn_check")->isEnabled());
    f.ui.prompts().answers = {true};
    // Auditing the note takes it off the processing list.
    click(processing->button("btn_check"));
    QCOMPARE(f.ui.prompts().lastText(), QString("已经审核"));
    QTRY_COMPARE(notes->model()->rowCount(), 0);
    // The bill is built through road::BillDraft rather than a window, from the newest ticket the
    // check created.
    road::BillDraft bill = *road::BillDraft::create(f.t.db());
    bill.addTickets({f.t.db().scalar("SELECT MAX(ticket_id) FROM P_Task_ticket").toLongLong()});
    road::Bill header;
    header.receAddr = "上海";
    header.addDate = QDateTime::currentDateTime();
    QVERIFY(bill.save(f.t.db(), f.t.session(), test::filledIn(header)));
    QTRY_COMPARE(bills->model()->rowCount(), 1);
    // what another program wrote shows when the window comes to the front
    Database other(f.t.db().settings());
    QVERIFY(other.open());
    consignment::NoteDraft theirs = *consignment::NoteDraft::create(other);
    theirs.addLine({"书", "箱", "普通货物", 0, "1", "1", "0.1", "10"});
    consignment::NoteHeader h;
    h.sendName = "别的工作站";
    h.receAddr = "上海";
    h.isDate = QDateTime::currentDateTime();
    h.receDate = h.isDate.addDays(2); // never the same day, so a swap shows
    h = test::filledIn(h);            // the rest of what 确定 asks of a note
    h.pieces = "1";
    QVERIFY(theirs.save(other, test::adminSession(), h, "北京"));
    QCOMPARE(notes->model()->rowCount(), 0);
    // sendEvent delivers the activation synchronously, as when the window comes to the front.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(processing.get(), &activate);
    QTRY_COMPARE(notes->model()->rowCount(), 1);
}

QTEST_MAIN(TestTwoWindows)
#include "tst_two_windows.moc"
