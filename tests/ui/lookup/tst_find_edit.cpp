/*
 * Exercises the lookup edit against the seeded demo database. Each case builds a Fixture window
 * and swaps in a dialog driver that plays the user's part inside the query dialog. It then calls
 * ShowLookup and checks the edit's result and the sibling controls named after result columns
 * (Edt_truck_form, cbo_fbzk). One row or none is settled without the dialog, while two or more
 * reach the driver. The driver is static and shared by every edit, so each Fixture clears it when
 * it is destroyed.
 */
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/db_combo_box.h"
#include "ui/lookup/find_edit.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// A window with a find edit over the demo vehicles and the sibling controls it fills.
struct Fixture {
    // The demo rows go in before the edit gets the connection. The one-line SQL lands whole in the
    // select part, and its five captions cover only the first five of six columns.
    Fixture() : t(false) {
        demo::seed(t.db());
        edit = new TQVRFINDEDIT(&window);
        edit->setObjectName("edt_truck_no");
        edit->Connection = &t.db();
        edit->Session = &t.session();
        edit->Caption = "车辆信息查询";
        edit->FieldsDisplayName = "车号|车型|车长|封闭状态|载重";
        edit->SQL = {"select truck_id,truck_no,truck_form,length,fbzk,weight from truck_info "};
        form = new QLineEdit(&window);
        form->setObjectName("Edt_truck_form");
        closure = new QComboBox(&window);
        closure->setObjectName("cbo_fbzk");
        closure->addItems({"全封", "半封", "高栏", "敞车"});
        // Index -1 leaves the combo blank, so a test can tell whether the lookup wrote to it.
        closure->setCurrentIndex(-1);
        window.show();
    }
    // The driver lambdas capture locals of one case; clearing the static driver keeps a later case
    // from calling into a finished one.
    ~Fixture() { TQVRFINDEDIT::setDialogDriver({}); }
    // Members are built in this order and destroyed in reverse, so the window and its edit go
    // before the database and session they point at.
    UiHarness ui;
    TestDatabase t;
    QWidget window;
    TQVRFINDEDIT* edit;
    QLineEdit* form;
    QComboBox* closure;
};

} // namespace

class TestFindEdit : public QObject {
    Q_OBJECT
private slots:
    void splitsLines();
    void oneRowNeedsNoDialog();
    void noRowsKeepsText();
    void cancelledDialogChoosesNothing();
    void confirmedRowFillsSiblings();
    void confirmedEmptyResultClearsEdit();
    void captionsOverSixColumns();
    void tagFiltersTypedText_data();
    void tagFiltersTypedText();
    void textFilterJoinsWhereLine();
    void repeatedLookupDoesNothing();
    void detailFollowsCurrentRow();
};

// Lines are sorted by their leading keyword whatever its case or leading spaces, and a line with
// no known keyword ("junk") is dropped. That leaves the five kept parts that lines() returns.
void TestFindEdit::splitsLines() {
    const FindSql s =
        TQVRFINDEDIT::splitSql({"select *", "from O_Trans_order", "where status<>'已处理'", "junk",
                                "  ORDER BY x", "group by y", "Where later"});
    QCOMPARE(s.select, QString("select *"));
    QCOMPARE(s.from, QString("from O_Trans_order"));
    QCOMPARE(s.where, QString("Where later")); // a later line of the same kind replaces the earlier
    QCOMPARE(s.orderBy, QString("  ORDER BY x"));
    QCOMPARE(s.groupBy, QString("group by y"));
    QCOMPARE(s.lines().size(), 5);
}

// The where clause sits inside the single select line and matches one vehicle, so the lookup takes
// it without a dialog.
void TestFindEdit::oneRowNeedsNoDialog() {
    Fixture f;
    bool shown = false;
    TQVRFINDEDIT::setDialogDriver([&shown](Tfrm_find&) { shown = true; });
    f.edit->SQL = {"select truck_id,truck_no,truck_form,length,fbzk,weight from truck_info where "
                   "truck_no = '沪C24680'"};
    f.edit->ShowLookup();
    QVERIFY(!shown);
    QCOMPARE(f.edit->Recordcount(), 1);
    QCOMPARE(f.edit->Fieldcount(), 6);
    QCOMPARE(f.edit->Recordset().size(), 2);    // rows 0..Recordcount
    QCOMPARE(f.edit->Recordset()[0].size(), 7); // columns 0..Fieldcount
    QCOMPARE(f.edit->value(0, 1).toString(), QString("沪C24680"));
    // Row index 1 lies past the one row found and reads as invalid.
    QVERIFY(!f.edit->value(1, 0).isValid());
    // The chosen row's truck_form and fbzk values reach the two siblings, and the combo shows fbzk
    // as one of its items.
    QCOMPARE(f.form->text(), QString("高栏货车"));
    QCOMPARE(f.closure->currentText(), QString("高栏"));
}

// A query that can return nothing (where 1=2) shows no dialog, leaves the typed text alone and
// keeps focus on the edit.
void TestFindEdit::noRowsKeepsText() {
    Fixture f;
    bool shown = false;
    TQVRFINDEDIT::setDialogDriver([&shown](Tfrm_find&) { shown = true; });
    f.edit->setText("无此车");
    f.edit->SQL = {"select truck_id,truck_no from truck_info where 1=2"};
    f.edit->ShowLookup();
    QVERIFY(!shown);
    QCOMPARE(f.edit->Recordcount(), 0);
    QCOMPARE(f.edit->Recordset().size(), 1);
    QCOMPARE(f.edit->text(), QString("无此车"));
    QCOMPARE(f.window.focusWidget(), f.edit);
}

// The driver also checks that Caption became the dialog's title; after cancel, Recordcount is 0
// and neither sibling is touched.
void TestFindEdit::cancelledDialogChoosesNothing() {
    Fixture f;
    TQVRFINDEDIT::setDialogDriver([](Tfrm_find& d) {
        QCOMPARE(d.windowTitle(), QString("车辆信息查询"));
        d.cancel();
    });
    f.edit->ShowLookup();
    QCOMPARE(f.edit->Recordcount(), 0);
    QVERIFY(f.form->text().isEmpty());
    QCOMPARE(f.closure->currentIndex(), -1);
}

// The driver makes grid row 1 current before confirming; that row alone becomes the result, and
// its values fill the siblings.
void TestFindEdit::confirmedRowFillsSiblings() {
    Fixture f;
    TQVRFINDEDIT::setDialogDriver([](Tfrm_find& d) {
        auto* grid = d.findChild<QTableView*>("dbg_Main");
        grid->setCurrentIndex(grid->model()->index(1, 0));
        d.confirm();
    });
    f.edit->ShowLookup();
    QCOMPARE(f.edit->Recordcount(), 1);
    QCOMPARE(f.edit->value(0, 1).toString(), QString("京B67890"));
    QCOMPARE(f.form->text(), QString("平板货车"));
    QCOMPARE(f.closure->currentText(), QString("敞车"));
}

// A condition matching nothing is confirmed, yet the result still holds one row. All six of its
// values are null, and the edit's text is cleared.
void TestFindEdit::confirmedEmptyResultClearsEdit() {
    Fixture f;
    f.edit->setText("京");
    f.edit->Tag = 0;
    TQVRFINDEDIT::setDialogDriver([](Tfrm_find& d) {
        d.findChild<QComboBox*>("x_xm_ComboBox")->setCurrentIndex(1); // truck_no, captioned 车型
        d.findChild<QComboBox*>("x_ysf_ComboBox")->setCurrentText("=");
        d.findChild<QLineEdit*>("x_tj_EDIT")->setText("无");
        d.AddCondition();
        QCOMPARE(d.resultRowCount(), 0);
        d.confirm();
    });
    f.edit->ShowLookup();
    QCOMPARE(f.edit->Recordcount(), 1);
    for (int c = 0; c < 6; ++c)
        QVERIFY(f.edit->value(0, c).isNull());
    QVERIFY(f.edit->text().isEmpty());
    QVERIFY(f.form->text().isEmpty()); // null values leave the siblings alone
}

// Five captions over six columns: the sixth header keeps its SQL name.
void TestFindEdit::captionsOverSixColumns() {
    Fixture f;
    QStringList titles;
    TQVRFINDEDIT::setDialogDriver([&titles](Tfrm_find& d) {
        auto* m = d.findChild<QTableView*>("dbg_Main")->model();
        for (int c = 0; c < m->columnCount(); ++c)
            titles << m->headerData(c, Qt::Horizontal).toString();
        d.cancel();
    });
    f.edit->ShowLookup();
    QCOMPARE(titles, QStringList({"车号", "车型", "车长", "封闭状态", "载重", "weight"}));
}

// Each row gives the edit's Tag, the text typed before the lookup, and the number of rows the
// lookup should end with.
void TestFindEdit::tagFiltersTypedText_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::newRow("three digits: no filter") << 100 << "京" << 4;
    QTest::newRow("four digits: prefix filter") << 1000 << "京" << 2;
    QTest::newRow("numeric code 90") << 1190 << "沪" << 1;
    QTest::newRow("empty text: no filter") << 1000 << "" << 4;
    // A quote in the typed text finds nothing, and lastError must stay empty.
    QTest::newRow("quote in text") << 1000 << "京'" << 0;
}

// Fewer than two rows never reach the dialog, so those cases read Recordcount; seen stays -1
// whenever the driver is not called.
void TestFindEdit::tagFiltersTypedText() {
    QFETCH(int, tag);
    QFETCH(QString, text);
    QFETCH(int, rows);
    Fixture f;
    f.edit->Tag = tag;
    f.edit->setText(text);
    int seen = -1;
    TQVRFINDEDIT::setDialogDriver([&seen](Tfrm_find& d) {
        seen = d.resultRowCount();
        d.cancel();
    });
    f.edit->ShowLookup();
    if (rows >= 2)
        QCOMPARE(seen, rows);
    else
        QCOMPARE(f.edit->Recordcount(), rows); // one row: chosen without the dialog; none: nothing
    QVERIFY(f.edit->lastError().isEmpty());
}

// With from and where on their own lines, the typed prefix is joined to the existing where line
// with "and" as a bound parameter. So only the vehicle matching both the form and the prefix comes
// back.
void TestFindEdit::textFilterJoinsWhereLine() {
    Fixture f;
    f.edit->SQL = {"select truck_id,truck_no,truck_form,length,fbzk,weight", "from truck_info",
                   "where truck_form = '厢式货车'"};
    f.edit->Tag = 1000;
    f.edit->setText("京");
    f.edit->ShowLookup();
    QCOMPARE(f.edit->findSql().where, QString("where truck_form = '厢式货车' and truck_no like ?"));
    QCOMPARE(f.edit->Recordcount(), 1);
    QCOMPARE(f.edit->value(0, 1).toString(), QString("京A12345"));
}

// The first lookup fills the edit from its one row. Typing the same number padded with spaces and
// looking up again keeps the old result even though the table is now empty. Text that differs runs
// the query again and finds nothing.
void TestFindEdit::repeatedLookupDoesNothing() {
    Fixture f;
    f.edit->SQL = {"select truck_no, truck_form from truck_info where truck_id = 1"};
    f.edit->ShowLookup();
    QCOMPARE(f.edit->Recordcount(), 1);
    f.edit->setText(" 京A12345 ");
    f.t.db().exec("DELETE FROM truck_info");
    f.edit->ShowLookup(); // the edit still shows the row chosen last time
    QCOMPARE(f.edit->Recordcount(), 1);
    f.edit->setText("x");
    f.edit->ShowLookup();
    QCOMPARE(f.edit->Recordcount(), 0);
}

// With SubSQL and PRIMARY_KEY set, the dialog shows the detail grid. A click on a main row refills
// it for that row's key, so the driver records the detail count for the first row and again after
// clicking row 3.
void TestFindEdit::detailFollowsCurrentRow() {
    Fixture f;
    f.edit->SQL = {"select truck_id, truck_no from truck_info"};
    f.edit->SubSQL = {"select * from Driv_infor"};
    f.edit->PRIMARY_KEY = "truck_id";
    QList<int> detailRows;
    TQVRFINDEDIT::setDialogDriver([&detailRows](Tfrm_find& d) {
        auto* detail = d.findChild<QTableView*>("dbg_detail");
        detailRows << detail->model()->rowCount();
        QVERIFY(!detail->isHidden());
        auto* grid = d.findChild<QTableView*>("dbg_Main");
        grid->setCurrentIndex(grid->model()->index(3, 0));
        emit grid->clicked(grid->currentIndex());
        detailRows << detail->model()->rowCount();
        d.cancel();
    });
    f.edit->ShowLookup();
    QCOMPARE(detailRows, QList<int>({2, 1})); // truck 1 has two drivers, truck 4 one
}

QTEST_MAIN(TestFindEdit)
#include "tst_find_edit.moc"
