/*
 * Tests the record form Tfrm_o and its master-detail variant Tfrm_o2 by driving them as a clerk
 * would, through their buttons, keys, the design bar's right-click menu and a few direct calls.
 * Sample builds a form over its own sample table, with labelled controls whose tag property
 * carries a field code. Tests check the prompts recorded by UiHarness, the rows in the test
 * database, the key counter read through GetAutoNum and the rows added to audit_log. Most slots
 * build their own fixture, so no form or table state carries from one slot to the next.
 */
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "core/auth/rights.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/db_combo_box.h"
#include "ui/frames/record_form.h"
#include "ui/lookup/find_edit.h"
#include "ui/lookup/query_dialog.h"
#include "ui/masterdata/master_windows.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// A small form over a table of its own: one control of each kind and field code.
template <typename Form = Tfrm_o> struct Sample {
    Sample() : t(false) {
        demo::seed(t.db());
        t.db().exec("CREATE TABLE sample (id INTEGER PRIMARY KEY, opt TEXT, req TEXT, free TEXT, "
                    "memo TEXT, "
                    "area INTEGER, yn TEXT, flag TEXT)");
        // The form is built before its fields exist; the controls below are added to its field
        // panel afterwards, and the form finds them there by object name.
        w = std::make_unique<Form>(t.db(), t.session(), t.settings());
        w->setWindowTitle("样表");
        w->setMainSql("select * from sample");
        QWidget* p = w->fieldPanel();
        auto* l = new QVBoxLayout(p);
        // The label's name is "lbl_" plus the control's name without its four-character prefix, so
        // "edt_req" gets "lbl_req", which the layout store keeps as LBL_REQ. The tag property
        // holds the field code that decides the required-field checks.
        auto add = [&](const char* name, const QString& caption, QWidget* control, int code) {
            auto* label = new QLabel(caption, p);
            label->setObjectName(QString("lbl_") + QString(name).mid(4));
            control->setObjectName(name);
            control->setProperty("tag", code);
            l->addWidget(label);
            l->addWidget(control);
        };
        // The order of the add calls is the layout order, which Enter follows from field to field:
        // edt_req moves on to edt_free.
        add("edt_id", "编号", new QLineEdit(p), 10008888);
        add("edt_opt", "可空", new QLineEdit(p), 20000000);
        add("edt_req", "必填", new QLineEdit(p), 10000000);
        add("edt_free", "无码", new QLineEdit(p), 0);
        add("mmo_memo", "备注", new QPlainTextEdit(p), 0);
        auto* area = new TQVRDBComboBox(p);
        // The combo gets its connection and fields before RefreshItems, so it holds the Area list
        // before the form ever reads it.
        area->Connection = &t.db();
        area->setSQL("select * from Area");
        area->DisplayDataField = "Area_name";
        area->ResultDataField = "Area_id";
        area->RefreshItems();
        add("cbo_area", "区域", area, 0);
        add("edt_yn", "是否", new QLineEdit(p), 10100000);
        auto* flag = new QComboBox(p);
        flag->addItems({"是", "否"});
        add("cbo_flag", "标志", flag, 0);
        // The window is sized and shown so design() can wait for it to be exposed and the layout
        // store has real geometry to record.
        w->resize(1200, 800);
        w->show();
    }
    // The default type is QLineEdit. findChild returns nullptr when no child of that type has the
    // name, so a wrong name shows up as a crash at the call site.
    template <typename T = QLineEdit> T* c(const char* name) {
        return w->template findChild<T*>(name);
    }
    void click(const char* b) { w->button(b)->click(); }
    void fill() {
        c("edt_req")->setText("必填值");
        c<QPlainTextEdit>("mmo_memo")->setPlainText("备注");
        c<QComboBox>("cbo_area")->setCurrentIndex(1);
        c("edt_yn")->setText("Y");
    }
    // Reads the SAMPLE/ID counter. The tests show it starts at 1, that btn_add displays its
    // current value, and that a save raises it by one.
    int counter() { return *GetAutoNum(t.db(), "SAMPLE", "ID"); }
    // An item of the design bar's menu, opened with the right mouse button.
    void design(const char* item) {
        // The popup needs an exposed window to open on.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* bar = w->template findChild<QWidget*>("Panel2");
        auto* menu = w->template findChild<QMenu*>("PopupMenu_DESIGN");
        QVERIFY(bar && menu);
        // A synthetic context-menu event at (5, 2) in Panel2 stands in for a right click. The
        // action is then clicked inside the menu, and the wait for the menu to close lets the
        // action's store or delete and its prompt finish before the caller checks them.
        QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 2),
                                bar->mapToGlobal(QPoint(5, 2)));
        QCoreApplication::sendEvent(bar, &right);
        QTRY_VERIFY(menu->isVisible());
        QAction* a = menu->template findChild<QAction*>(item);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        QTRY_VERIFY(!menu->isVisible());
    }
    // One audit_log row, with its columns in the order of the query in trail().
    struct Trail {
        QString action, table, key, changes, window;
    };
    QList<Trail> trail() {
        QList<Trail> rows;
        // Ordered by log_id, so index 0 is the oldest entry.
        QSqlQuery q = t.db().select("SELECT action, table_name, record_key, changes, window_name "
                                    "FROM audit_log ORDER BY log_id");
        while (q.next())
            rows << Trail{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                          q.value(3).toString(), q.value(4).toString()};
        return rows;
    }
    // Members are destroyed in reverse order, so the form w goes first, while the database t it
    // refers to still exists.
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<Form> w;
};

} // namespace

// QtTest runs the private slots in the order declared, and each _data slot supplies the rows for
// the slot of the same name.
class TestRecordForm : public QObject {
    Q_OBJECT
private slots:
    void keyNumberingAndCounter();
    void usedKeyRefused();
    void requiredFieldsByCode_data();
    void requiredFieldsByCode();
    void keyFilters_data();
    void keyFilters();
    void emptyTableDisablesCommands();
    void escapeVersusCloseButton();
    void enterMovesOnAndRunsLookups();
    void deleteAsks();
    void cancelRestoresRow();
    void layoutStoredTwice();
    void layoutDeleted();
    void layoutNeedsTheRight();
    void detailGridHasNoMenuOfItsOwn();
    void detailTableMode();
    void masterDetailDifferences();
    void rowsAddressedByTheirKey();
    void failedSaveRollsBack();
};

// Trace of the counter: btn_add shows 1 with the counter still at 1. The first save raises it to
// 2. An edit and save raises it to 3. The next btn_add therefore shows 3, and number 2 is never
// used.
void TestRecordForm::keyNumberingAndCounter() {
    Sample<> f;
    f.click("btn_add");
    QCOMPARE(f.c("edt_id")->text(), QString("1"));
    QCOMPARE(f.counter(), 1); // shown, not raised
    f.fill();
    f.click("btn_save");
    QCOMPARE(f.ui.prompts().texts(), QStringList({"数据已经存盘"}));
    QCOMPARE(f.ui.prompts().prompts.first().title, QString("样表"));
    QCOMPARE(f.counter(), 2);
    QCOMPARE(f.t.count("sample", "id = 1 AND req = '必填值' AND area = 2"), 1);
    // editing and saving raises the counter as well: the next number skips one
    f.click("btn_edit");
    f.c("edt_free")->setText("改");
    f.click("btn_save");
    QCOMPARE(f.ui.prompts().lastText(), QString("数据已经更新"));
    QCOMPARE(f.counter(), 3);
    QCOMPARE(f.t.count("sample", "free = '改'"), 1);
    f.click("btn_add");
    QCOMPARE(f.c("edt_id")->text(), QString("3"));
}

// The row with id 1 is written straight to the table, bypassing the counter, so the number the
// form offers is already taken.
void TestRecordForm::usedKeyRefused() {
    Sample<> f;
    f.t.db().exec("INSERT INTO sample (id, req) VALUES (1, 'x')");
    f.click("btn_add"); // shows 1: the counter was never raised
    f.fill();
    f.click("btn_save");
    QCOMPARE(f.ui.prompts().texts(), QStringList({"编号不能重复"}));
    // A refused save leaves the form in entry mode with the typed values, so changing only the key
    // and saving again succeeds.
    QVERIFY(!f.w->isBrowsing());
    QCOMPARE(f.t.count("sample"), 1);
    f.c("edt_id")->setText("5");
    f.click("btn_save");
    QCOMPARE(f.t.count("sample"), 2);
}

// The tags set in Sample are edt_opt 20000000, edt_free 0 and edt_req 10000000. The memo and the
// database combo carry tag 0 yet are still required. An empty message means the save is expected
// to succeed.
void TestRecordForm::requiredFieldsByCode_data() {
    QTest::addColumn<QString>("emptied");
    QTest::addColumn<QString>("message");
    QTest::newRow("code 2…: may be empty") << "edt_opt"
                                           << "";
    QTest::newRow("code 0: may be empty") << "edt_free"
                                          << "";
    QTest::newRow("code 1…: required") << "edt_req"
                                       << "必填不能为空";
    QTest::newRow("memo: always required") << "mmo_memo"
                                           << "备注不能为空";
    QTest::newRow("database combo: always required") << "cbo_area"
                                                     << "区域不能为空";
}

void TestRecordForm::requiredFieldsByCode() {
    QFETCH(QString, emptied);
    QFETCH(QString, message);
    Sample<> f;
    f.click("btn_add");
    f.fill();
    f.c("edt_opt")->setText("o");
    f.c("edt_free")->setText("f");
    // Whitespace alone counts as empty for edits and the memo. For the combo, index -1 means
    // nothing is chosen.
    if (emptied == "mmo_memo")
        f.c<QPlainTextEdit>("mmo_memo")->setPlainText("  ");
    else if (emptied == "cbo_area")
        f.c<QComboBox>("cbo_area")->setCurrentIndex(-1);
    else
        f.c(emptied.toLatin1())->setText(" ");
    f.click("btn_save");
    // On success only the saved prompt appears. On refusal there is a single prompt naming the
    // field's caption, the form stays in entry mode and no row is written.
    if (message.isEmpty()) {
        QCOMPARE(f.ui.prompts().texts(), QStringList({"数据已经存盘"}));
    } else {
        QCOMPARE(f.ui.prompts().texts(), QStringList({message}));
        QVERIFY(!f.w->isBrowsing());
        QCOMPARE(f.t.count("sample"), 0);
    }
}

// Traces: ".1.2a,3" loses the leading point, the second point and the letter, keeping "1.2,3".
// "yYnNx1" keeps y, Y, n and N as typed. "roNx" drops only x. A code as short as 109 attaches no
// filter at all.
void TestRecordForm::keyFilters_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("number: point not first, not twice, letters refused") << 10900000 << ".1.2a,3"
                                                                         << "1.2,3";
    QTest::newRow("YN keeps the case typed") << 10100000 << "yYnNx1"
                                             << "yYnN";
    QTest::newRow("RON") << 10200000 << "roNx"
                         << "roN";
    QTest::newRow("short code: no filter") << 109 << "ab.c"
                                           << "ab.c";
}

void TestRecordForm::keyFilters() {
    QFETCH(int, code);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    // attachKeyFilter is static and works on a bare QLineEdit, so this slot needs no form or
    // database. keyClicks sends one key event per character, so the filter judges each character
    // against what was already typed.
    QLineEdit edit;
    Tfrm_base::attachKeyFilter(&edit, code);
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), result);
}

void TestRecordForm::emptyTableDisablesCommands() {
    Sample<> f;
    // With no rows, edit, delete and find are disabled and only add is offered.
    for (const char* b : {"btn_edit", "btn_del", "btn_find"})
        QVERIFY2(!f.w->button(b)->isEnabled(), b);
    QVERIFY(f.w->button("btn_add")->isEnabled());
    QVERIFY(!f.c("edt_req")->isEnabled()); // browsing: the fields are locked
    f.click("btn_add");
    QVERIFY(f.c("edt_req")->isEnabled());
    QVERIFY(f.w->button("btn_save")->isEnabled());
}

void TestRecordForm::enterMovesOnAndRunsLookups() {
    Sample<> f;
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    f.click("btn_add");
    QLineEdit* req = f.c("edt_req");
    req->setFocus();
    // Enter on a field moves focus to the next one in layout order rather than saving.
    QTest::keyClick(req, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.c("edt_free")));
    // a find edit of the form runs its lookup on Enter while a record is entered
    auto* find = new TQVRFINDEDIT(f.w->fieldPanel());
    find->setObjectName("edt_lookup");
    find->Connection = &f.t.db();
    find->Session = &f.t.session();
    find->SQL = {"select Area_id, Area_name from Area"};
    find->show();
    int shown = 0;
    // The dialog driver is static. It counts the lookup dialog and cancels it so the test does not
    // block, and it is cleared right after so that later code opens the dialog normally.
    TQVRFINDEDIT::setDialogDriver([&shown](Tfrm_find& d) {
        ++shown;
        d.cancel();
    });
    find->setFocus();
    QTest::keyClick(find, Qt::Key_Return);
    TQVRFINDEDIT::setDialogDriver({});
    QCOMPARE(shown, 1);
    QVERIFY(QApplication::focusWidget() != find);
}

void TestRecordForm::escapeVersusCloseButton() {
    Sample<> f;
    QMdiArea mdi;
    f.w->hide();
    // After release the unique_ptr no longer deletes the widget, so the sub-window's deletion is
    // its only owner. The QPointer becomes null once the widget is gone.
    Tfrm_o* w = f.w.release(); // the frame owns it from here on
    QPointer<Tfrm_o> guard(w);
    QMdiSubWindow* sub = mdi.addSubWindow(w);
    mdi.show();
    sub->show();
    w->button("btn_add")->click();
    // The recorded prompt answers false, so the unsaved-changes question on the title bar's close
    // is declined and close() returns false.
    f.ui.prompts().answers = {false};
    QVERIFY(!sub->close()); // the title bar's close asks
    QCOMPARE(f.ui.prompts().texts(), QStringList({"数据已经更改，没有保存，真的退出吗"}));
    QVERIFY(sub->isVisible());
    f.ui.prompts().prompts.clear();
    QTest::keyClick(w->findChild<QLineEdit*>("edt_req"),
                    Qt::Key_Escape); // Esc closes without asking
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    // Esc closes through a deferred delete, so the posted DeferredDelete events must run before
    // the guard can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
}

void TestRecordForm::deleteAsks() {
    Sample<> f;
    f.t.db().exec("INSERT INTO sample (id, req) VALUES (1, 'a'), (2, 'b')");
    // The rows were written behind the form's back, so it is reopened, loaded, put into browsing
    // and given its button states by hand before btn_del is clicked.
    f.w->reopenMain();
    f.w->data_load();
    f.w->btn_state(true);
    f.w->pbtn_check(true);
    // The first answer is no: the question is asked once and both rows stay. The second answer is
    // yes, and after the delete the form shows the remaining row "b".
    f.ui.prompts().answers = {false};
    f.click("btn_del");
    QCOMPARE(f.ui.prompts().prompts.size(), 1);
    QCOMPARE(f.ui.prompts().prompts.first().title, QString("删除信息"));
    QCOMPARE(f.ui.prompts().prompts.first().text, QString("真的删除吗"));
    QCOMPARE(f.t.count("sample"), 2);
    f.ui.prompts().answers = {true};
    f.click("btn_del");
    QCOMPARE(f.ui.prompts().lastText(), QString("删除成功"));
    QCOMPARE(f.t.count("sample"), 1);
    QCOMPARE(f.c("edt_req")->text(), QString("b"));
}

void TestRecordForm::cancelRestoresRow() {
    Sample<> f;
    f.t.db().exec("INSERT INTO sample (id, req) VALUES (1, 'a')");
    f.w->reopenMain();
    f.w->data_load();
    f.w->btn_state(true);
    f.click("btn_edit");
    f.c("edt_req")->setText("typed");
    f.click("btn_cancel");
    QCOMPARE(f.c("edt_req")->text(), QString("a"));
    QCOMPARE(f.t.count("sample", "req = 'a'"), 1);
}

void TestRecordForm::layoutStoredTwice() {
    Sample<> f;
    auto idCounter = [&] { return *GetAutoNum(f.t.db(), "fee_fieldtype", "FIELDTYPE_ID"); };
    // 保存设计 from the design bar's menu, opened with the right mouse button
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    // The geometry is taken before the store, to build the expected change text "TEDIT x,y w×h".
    const QRect req = f.c("edt_req")->geometry();
    f.design("N1");
    QCOMPARE(f.ui.prompts().lastText(), QString("成功保存界面设计"));
    QCOMPARE(f.ui.prompts().prompts.last().title, QString("Kelvo Administration"));
    // eight fields with a label each: a label row and a field row per field
    QCOMPARE(f.t.count("fee_fieldtype", "TABLENAME = 'SAMPLE'"), 16);
    QCOMPARE(idCounter(), 17);
    QCOMPARE(f.t.db()
                 .scalar("SELECT FIELDTYPE FROM fee_fieldtype WHERE FIELDNAME = 'LBL_REQ'")
                 .toString(),
             QString("TLABEL"));
    QCOMPARE(
        f.t.db().scalar("SELECT FIELDTYPE FROM fee_fieldtype WHERE FIELDNAME = 'REQ'").toString(),
        QString("TEDIT"));
    QCOMPARE(f.t.db().scalar("SELECT tag FROM fee_fieldtype WHERE FIELDNAME = 'REQ'").toInt(),
             10000000);
    // A plain QComboBox's items are stored as a list with a "|" after each item.
    QCOMPARE(f.t.db()
                 .scalar("SELECT defaultvalue FROM fee_fieldtype WHERE FIELDNAME = 'FLAG'")
                 .toString(),
             QString("是|否|"));
    QCOMPARE(
        f.t.db().scalar("SELECT FIELDTYPE FROM fee_fieldtype WHERE FIELDNAME = 'AREA'").toString(),
        QString("TQVRDBCOMBOBOX"));
    QCOMPARE(f.t.db()
                 .scalar("SELECT displaydatafield FROM fee_fieldtype WHERE FIELDNAME = 'AREA'")
                 .toString(),
             QString("Area_name"));
    QCOMPARE(
        f.t.db().scalar("SELECT CFIELDNAME FROM fee_fieldtype WHERE FIELDNAME = 'REQ'").toString(),
        QString("必填"));
    // one row in the trail, named after the window: every control new, where it was put
    QList<Sample<>::Trail> trail = f.trail();
    QCOMPARE(trail.size(), 1);
    QCOMPARE(trail[0].action, QString("新增"));
    QCOMPARE(trail[0].table, QString("fee_fieldtype"));
    QCOMPARE(trail[0].key, QString("SAMPLE"));
    QCOMPARE(trail[0].window, QString("样表"));
    const QString placed =
        QString("TEDIT %1,%2 %3×%4").arg(req.x()).arg(req.y()).arg(req.width()).arg(req.height());
    QVERIFY2(trail[0].changes.contains("REQ: (空) → " + placed), qPrintable(trail[0].changes));
    // One change line per stored row, 16 lines in all.
    QCOMPARE(trail[0].changes.count('\n') + 1, 16);
    // a second store updates the rows and takes no new numbers; the trail has the move
    f.c("edt_req")->move(200, 300);
    // Moving edt_req to (200, 300) gives the second store exactly one change line, from the first
    // placement to the new one.
    f.design("N1");
    trail = f.trail();
    QCOMPARE(trail.size(), 2);
    QCOMPARE(trail[1].action, QString("修改"));
    QCOMPARE(
        trail[1].changes,
        QString("REQ: %1 → TEDIT 200,300 %2×%3").arg(placed).arg(req.width()).arg(req.height()));
    // stored again unchanged: nothing to trail
    f.design("N1");
    QCOMPARE(f.trail().size(), 2);
    QCOMPARE(f.t.count("fee_fieldtype", "TABLENAME = 'SAMPLE'"), 16);
    QCOMPARE(idCounter(), 17);
    QCOMPARE(f.t.db().scalar("SELECT i_left FROM fee_fieldtype WHERE FIELDNAME = 'REQ'").toInt(),
             200);
    QCOMPARE(f.t.db().scalar("SELECT i_top FROM fee_fieldtype WHERE FIELDNAME = 'REQ'").toInt(),
             300);

    // a store that fails half way (a column the layout needs is gone) keeps the stored layout
    // whole and says so instead of claiming success
    QVERIFY(f.t.db().exec("ALTER TABLE fee_fieldtype DROP COLUMN defaultvalue"));
    f.c("edt_req")->move(10, 10);
    f.design("N1");
    QVERIFY2(f.ui.prompts().lastText().startsWith("界面设计没有保存"),
             qPrintable(f.ui.prompts().lastText()));
    QCOMPARE(f.t.count("fee_fieldtype", "TABLENAME = 'SAMPLE'"), 16);
    QCOMPARE(f.t.db().scalar("SELECT i_left FROM fee_fieldtype WHERE FIELDNAME = 'REQ'").toInt(),
             200);
    QCOMPARE(idCounter(), 17);
    QCOMPARE(f.trail().size(), 2);
}

void TestRecordForm::layoutDeleted() {
    Sample<> f;
    f.t.db().exec("INSERT INTO sample (id, req) VALUES (1, 'a')");
    // A layout row of another table, which the delete must leave alone.
    f.t.db().exec("INSERT INTO fee_fieldtype (FIELDTYPE_ID, TABLENAME, FIELDNAME) VALUES ('1', "
                  "'OTHER', 'X')");
    // N1 stores the layout so that N3 has one to delete.
    f.design("N1");
    f.design("N3");
    QCOMPARE(f.ui.prompts().lastText(), QString("成功删除表设计SAMPLE"));
    QCOMPARE(f.ui.prompts().prompts.last().title, QString("样表"));
    QCOMPARE(f.t.count("fee_fieldtype", "TABLENAME = 'SAMPLE'"), 0);
    QCOMPARE(f.t.count("fee_fieldtype"), 1);
    QCOMPARE(f.t.count("sample"), 1);
    // the deleted layout keeps its last places in the trail
    const QList<Sample<>::Trail> trail = f.trail();
    QCOMPARE(trail.size(), 2);
    QCOMPARE(trail[1].action, QString("删除"));
    QCOMPARE(trail[1].key, QString("SAMPLE"));
    QCOMPARE(trail[1].window, QString("样表"));
    // MultilineOption lets ^ and $ match one line of the multi-line change text: REQ went from its
    // stored placement to (空).
    QVERIFY2(
        trail[1].changes.contains(QRegularExpression("^REQ: TEDIT \\d+,\\d+ \\d+×\\d+ → \\(空\\)$",
                                                     QRegularExpression::MultilineOption)),
        qPrintable(trail[1].changes));
    // deleting a layout that is not there changes nothing and trails nothing
    f.design("N3");
    QCOMPARE(f.trail().size(), 2);
}

// One without the right to keep master data neither stores nor deletes a layout.
void TestRecordForm::layoutNeedsTheRight() {
    Sample<> f;
    // This first store succeeds under the harness's default person, giving 16 rows and one trail
    // row to compare against.
    f.design("N1");
    f.t.session().setPerson(Actor{17, "zhou", "周敏", Role::Entry, {}});
    f.c("edt_req")->move(200, 300);
    // Both the store (N1) and the delete (N3) are refused with the missing-right prompt. Neither
    // changes the rows, REQ stays away from 200, and the trail keeps only the first store.
    for (const char* item : {"N1", "N3"}) {
        f.design(item);
        QVERIFY2(f.ui.prompts().lastText().contains("没有基础资料维护的权限"),
                 qPrintable(f.ui.prompts().lastText()));
    }
    QCOMPARE(f.t.count("fee_fieldtype", "TABLENAME = 'SAMPLE'"), 16);
    QCOMPARE(f.t.count("fee_fieldtype", "FIELDNAME = 'REQ' AND i_left = 200"), 0);
    QCOMPARE(f.trail().size(), 1);
}

// The list grid of a form with detail lines opens no menu while a record is edited: no row
// is deleted there, past the question, the right and the trail.
void TestRecordForm::detailGridHasNoMenuOfItsOwn() {
    UiHarness ui;
    TestDatabase t;
    Database& db = t.db();
    db.exec("CREATE TABLE O_ORDER_FORM (ORDER_ID TEXT PRIMARY KEY, name TEXT)");
    db.exec("CREATE TABLE O_ORDER_DETAIL_tmp (order_id TEXT, item TEXT, qty INTEGER)");
    Tfrm_o w(db, t.session(), t.settings());
    w.setMainSql("select * from O_ORDER_FORM");
    w.setDetailSql("select * from O_ORDER_DETAIL_tmp", 2);
    auto* id = new QLineEdit(w.fieldPanel());
    id->setObjectName("edt_ORDER_ID");
    w.resize(900, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.button("btn_add"), Qt::LeftButton);
    // The detail line goes straight into the scratch table with an empty order_id, and
    // reopenDetail makes the grid show it.
    db.exec("INSERT INTO O_ORDER_DETAIL_tmp VALUES ('', '螺丝', 10)");
    w.reopenDetail();
    auto* grid = w.findChild<QTableView*>("grd_detail");
    QVERIFY(grid->isEnabled());
    const QPoint at = grid->visualRect(grid->model()->index(0, 1)).center();
    // The left click selects a cell first, so the right click lands on a selected row.
    // processEvents lets any popup open before the check that none did and that the line was not
    // deleted.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(grid->viewport(), &right);
    QCoreApplication::processEvents();
    QVERIFY(!qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    QCOMPARE(t.count("O_ORDER_DETAIL_tmp"), 1);
}

void TestRecordForm::detailTableMode() {
    UiHarness ui;
    TestDatabase t;
    Database& db = t.db();
    db.exec("CREATE TABLE O_ORDER_FORM (ORDER_ID TEXT PRIMARY KEY, name TEXT)");
    db.exec("CREATE TABLE O_ORDER_DETAIL (order_id TEXT, item TEXT, qty INTEGER)");
    db.exec("CREATE TABLE O_ORDER_DETAIL_tmp (order_id TEXT, item TEXT, qty INTEGER)");
    Tfrm_o w(db, t.session(), t.settings());
    w.setWindowTitle("订单");
    w.setMainSql("select * from O_ORDER_FORM");
    w.setDetailSql("select * from O_ORDER_DETAIL_tmp", 2);
    auto* l = new QVBoxLayout(w.fieldPanel());
    auto* id = new QLineEdit(w.fieldPanel());
    id->setObjectName("edt_ORDER_ID");
    auto* name = new QLineEdit(w.fieldPanel());
    name->setObjectName("edt_name");
    l->addWidget(id);
    l->addWidget(name);
    w.show();
    // A stale scratch line, which btn_addClick must remove.
    db.exec("INSERT INTO O_ORDER_DETAIL_tmp VALUES ('old', 'stale', 1)");
    w.btn_addClick();
    QCOMPARE(t.count("O_ORDER_DETAIL_tmp"), 0); // the scratch lines are emptied for a new order
    id->setText("A1");
    name->setText("订单一");
    // A save with no detail lines is refused and writes no master row.
    w.btn_saveClick();
    QCOMPARE(ui.prompts().lastText(), QString("明细表不能为空"));
    QCOMPARE(t.count("O_ORDER_FORM"), 0);
    // The scratch lines carry an empty order_id. Saving writes them to O_ORDER_DETAIL under the
    // master's key A1.
    db.exec("INSERT INTO O_ORDER_DETAIL_tmp VALUES ('', '螺丝', 10), ('', '螺母', 20)");
    w.reopenDetail();
    w.btn_saveClick();
    QCOMPARE(ui.prompts().lastText(), QString("数据已经存盘"));
    QCOMPARE(t.count("O_ORDER_FORM"), 1);
    QCOMPARE(t.count("O_ORDER_DETAIL", "order_id = 'A1'"), 2);
    // editing replaces the lines of the order
    w.btn_editClick();
    // The deletion on the scratch table leaves one line, and the save replaces the order's two
    // stored lines with it.
    db.exec("DELETE FROM O_ORDER_DETAIL_tmp WHERE item = '螺母'");
    w.reopenDetail();
    w.btn_saveClick();
    QCOMPARE(t.count("O_ORDER_DETAIL", "order_id = 'A1'"), 1);

    // a long order keeps every line, not just the ones the grid has read; a failed edit keeps
    // the stored lines
    w.btn_editClick();
    for (int i = 0; i < 600; ++i)
        db.exec("INSERT INTO O_ORDER_DETAIL_tmp VALUES ('', ?, ?)", {QString("件%1").arg(i), i});
    w.reopenDetail();
    // The RAISE(ABORT) trigger syntax belongs to the local engine, so this part is skipped when
    // test::onServer() is true. The master update fails, and the stored detail lines of A1 stay at
    // 1, so lines and master are written together or not at all.
    if (!test::onServer()) {
        db.exec("CREATE TRIGGER refuse_order BEFORE UPDATE ON O_ORDER_FORM BEGIN SELECT "
                "RAISE(ABORT, 'refused'); END");
        w.btn_saveClick();
        QVERIFY(ui.prompts().lastText().startsWith("保存失败"));
        QCOMPARE(t.count("O_ORDER_DETAIL", "order_id = 'A1'"), 1);
        db.exec("DROP TRIGGER refuse_order");
    }
    w.btn_saveClick();
    QCOMPARE(ui.prompts().lastText(), QString("数据已经更新"));
    QCOMPARE(t.count("O_ORDER_DETAIL", "order_id = 'A1'"), 601);
}

void TestRecordForm::masterDetailDifferences() {
    Sample<Tfrm_o2> f;
    // Tfrm_o2 has a filter area and a visible check button.
    QVERIFY(f.w->filterArea());
    QVERIFY(f.w->button("btn_check")->isVisibleTo(f.w.get()));
    // an edit with code 2… still may not be empty
    f.click("btn_add");
    f.fill();
    f.c("edt_free")->setText("f");
    f.click("btn_save");
    // Under Tfrm_o2, edt_opt with code 2… is refused when empty, unlike in Tfrm_o.
    QCOMPARE(f.ui.prompts().texts(), QStringList({"可空字段值不能为空"}));
    f.c("edt_opt")->setText("o");
    f.c("edt_id")->setText("9");
    f.click("btn_save");
    QCOMPARE(f.ui.prompts().lastText(), QString("数据已经存盘"));
    f.click("btn_edit");
    f.click("btn_cancel");
    // no duplicate check of its own: a second row under key 9 goes to the database, whose
    // key refuses it; the form stays as typed
    f.click("btn_add");
    f.fill();
    for (const char* e : {"edt_opt", "edt_free", "edt_yn"})
        f.c(e)->setText("x");
    f.c("edt_id")->setText("9");
    f.click("btn_save");
    QVERIFY2(f.ui.prompts().lastText().startsWith("保存失败\n数据重复"),
             qPrintable(f.ui.prompts().lastText()));
    QVERIFY(!f.ui.prompts().texts().join("").contains("不能重复"));
    QCOMPARE(f.t.count("sample"), 1);
    f.c("edt_id")->setText("10");
    f.click("btn_save");
    QCOMPARE(f.t.count("sample"), 2);
    // cancel keeps what was typed
    f.click("btn_edit");
    f.c("edt_req")->setText("typed but not saved");
    f.click("btn_cancel");
    QCOMPARE(f.c("edt_req")->text(), QString("typed but not saved"));
    QVERIFY(f.w->isBrowsing());
}

void TestRecordForm::failedSaveRollsBack() {
    Sample<> f;
    // the database refuses a second 'x', whichever engine it is
    QVERIFY(f.t.db().exec("CREATE UNIQUE INDEX ux_sample_req ON sample (req)"));
    QVERIFY(f.t.db().exec("INSERT INTO sample (id, req) VALUES (500, 'x')"));
    f.click("btn_add");
    f.fill();
    f.c("edt_req")->setText("x");
    f.click("btn_save");
    // A single prompt: the failure alone, with no success message before it.
    QCOMPARE(f.ui.prompts().prompts.size(), 1);
    QVERIFY(f.ui.prompts().lastText().startsWith(
        "保存失败\n数据重复")); // and the engine's own words after it
    QVERIFY(!f.w->isBrowsing());
    // Counter back at 1 and no transaction open: the counter raise and the row went in one
    // transaction, and it was rolled back.
    QCOMPARE(f.counter(), 1); // the counter raise was rolled back with the row
    QVERIFY(!f.t.db().inTransaction());
}

void TestRecordForm::rowsAddressedByTheirKey() {
    // a table whose first column repeats: an edit or a delete touches the one row shown
    UiHarness ui;
    TestDatabase t;
    // grp repeats ('A' twice) while id is the primary key.
    QVERIFY(t.db().exec("CREATE TABLE pair (grp TEXT, id INTEGER PRIMARY KEY, req TEXT)"));
    QVERIFY(t.db().exec("INSERT INTO pair (grp, id, req) VALUES ('A', 1, 'one'), ('A', 2, 'two')"));
    Tfrm_o2 w(t.db(), t.session(), t.settings());
    w.setMainSql("select * from pair order by id");
    auto* l = new QVBoxLayout(w.fieldPanel());
    for (const char* name : {"edt_grp", "edt_id", "edt_req"}) {
        auto* e = new QLineEdit(w.fieldPanel());
        e->setObjectName(name);
        l->addWidget(e);
    }
    w.show();
    // locate positions on the row with id 2, and data_load shows it, so the save must address that
    // row by its id and leave row 1 as it was.
    QVERIFY(w.locate("id", 2));
    w.data_load();
    w.button("btn_edit")->click();
    w.findChild<QLineEdit*>("edt_req")->setText("changed");
    w.button("btn_save")->click();
    QCOMPARE(t.count("pair", "req = 'changed'"), 1);
    QCOMPARE(t.count("pair", "id = 1 AND req = 'one'"), 1);
    // The delete, answered yes, removes only row 1.
    QVERIFY(w.locate("id", 1));
    w.data_load();
    ui.prompts().answers = {true};
    w.button("btn_del")->click();
    QCOMPARE(ui.prompts().lastText(), QString("删除成功"));
    QCOMPARE(t.count("pair"), 1);
    QCOMPARE(t.count("pair", "id = 2"), 1);
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestRecordForm)
#include "tst_record_form.moc"
