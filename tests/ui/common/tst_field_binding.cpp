/*
 * Tests the helpers that bind widgets to the fields of a database row by object name, along with
 * the grid title, admin warning and key filter helpers. ShowFieldsInControls and
 * EnableFieldControls act on the children of a parent widget. They touch each child whose name,
 * after a short prefix and an underscore, matches a field of the QSqlRecord in any case, and leave
 * children with other names as they were. noteRow supplies that record from a freshly inserted
 * O_Trans_order row. The key filter tests type and paste through QTest and check the text that
 * results.
 */
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include "core/db/database.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_binding.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

class TestFieldBinding : public QObject {
    Q_OBJECT
private slots:
    void showsFieldsByName();
    void enablesOnlyBoundControls();
    void gridTitles();
    void adminWarning();
    void numberKeyFilterOnEdit();
};

namespace {
// The values go in as bound parameters, so the apostrophe in the sender's name reaches the row
// unchanged and the test can check that it shows intact.
QSqlRecord noteRow(TestDatabase& t) {
    Database& db = t.db();
    db.exec("INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_name, Rece_addr, Step, Is_date, "
            "Tatl_fund, status) "
            "VALUES (15, 'NO.15', ?, ?, ?, ?, 200, ?)",
            {"张'三", "北京", "紧急", db.dateValue(QDateTime(QDate(2026, 5, 4), QTime(9, 30))),
             "未处理"});
    QSqlQuery q = db.select("SELECT * FROM O_Trans_order WHERE Otrans_id = 15");
    // The record is read back with SELECT *, so it carries every column of the table, not only the
    // ones inserted.
    q.next();
    return q.record();
}
} // namespace

void TestFieldBinding::showsFieldsByName() {
    TestDatabase t;
    const QSqlRecord row = noteRow(t);
    QWidget w;
    auto* name = new QLineEdit(&w);
    name->setObjectName("EDT_SEND_NAME"); // any case
    auto* number = new QLineEdit(&w);
    number->setObjectName("edt_Otrans_NO");
    auto* fund = new QLineEdit(&w);
    fund->setObjectName("edt_Tatl_fund");
    auto* memo = new QPlainTextEdit(&w);
    memo->setObjectName("mmo_status");
    auto* date = new QDateTimeEdit(&w);
    date->setObjectName("cal_Is_date");
    auto* step = new QComboBox(&w);
    step->setObjectName("Cbo_Step");
    step->addItems({"普通", "紧急", "特殊"});
    // This combo box is filled from its own SQL on Connection, and the row's Rece_addr value must
    // end up as its current text.
    auto* place = new TQVRDBComboBox(&w);
    place->setObjectName("Cbo_Rece_addr");
    place->Connection = &t.db();
    place->DisplayDataField = "Area_id";
    place->ResultDataField = "Area_id";
    place->setSQL("select * from stage");
    // A child whose name matches no field must keep its text.
    auto* unrelated = new QLineEdit("keep", &w);
    unrelated->setObjectName("edt_nothing");

    ShowFieldsInControls(&w, row);
    QCOMPARE(name->text(), QString("张'三"));
    QCOMPARE(number->text(), QString("NO.15"));
    QCOMPARE(fund->text(), QString("200"));
    QCOMPARE(memo->toPlainText(), QString("未处理"));
    // The date column was stored through dateValue and must come back in the editor as the same
    // date and time.
    QCOMPARE(date->dateTime(), QDateTime(QDate(2026, 5, 4), QTime(9, 30)));
    QCOMPARE(step->currentText(), QString("紧急"));
    QCOMPARE(place->currentText(), QString("北京"));
    QCOMPARE(unrelated->text(), QString("keep"));

    // a value the combo box does not offer leaves it without a choice
    QSqlRecord other = row;
    other.setValue("Step", "未知");
    ShowFieldsInControls(&w, other);
    QCOMPARE(step->currentIndex(), -1);
}

void TestFieldBinding::enablesOnlyBoundControls() {
    TestDatabase t;
    const QSqlRecord row = noteRow(t);
    QWidget w;
    auto* name = new QLineEdit(&w);
    name->setObjectName("edt_Send_name");
    auto* step = new QComboBox(&w);
    step->setObjectName("cbo_step");
    auto* other = new QLineEdit(&w);
    other->setObjectName("edt_Unrelated");
    // Disabling touches only edt_Send_name and cbo_step, whose names match Send_name and Step;
    // edt_Unrelated stays enabled.
    EnableFieldControls(&w, row, false);
    QVERIFY(!name->isEnabled());
    QVERIFY(!step->isEnabled());
    QVERIFY(other->isEnabled());
    EnableFieldControls(&w, row, true);
    QVERIFY(name->isEnabled() && step->isEnabled());
}

void TestFieldBinding::gridTitles() {
    QStandardItemModel model(2, 3);
    QTableView grid;
    grid.setModel(&model);
    // An empty title string is refused.
    QVERIFY(!SetGridTitles(&grid, ""));
    QVERIFY(SetGridTitles(&grid, "x|编号|名称|"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("编号"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("名称"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString(""));
    QVERIFY(grid.isColumnHidden(0));
    QCOMPARE(grid.columnWidth(1), 90);
}

void TestFieldBinding::adminWarning() {
    UiHarness ui;
    // The harness collects each prompt shown, so the warning can be checked for its fixed title
    // and its kind.
    QVERIFY(ShowAdminWarning("成功保存界面设计"));
    QCOMPARE(ui.prompts().prompts.size(), 1);
    QCOMPARE(ui.prompts().prompts.first().title, QString("Kelvo Administration"));
    QCOMPARE(ui.prompts().prompts.first().kind, PromptKind::Warning);
}

void TestFieldBinding::numberKeyFilterOnEdit() {
    QLineEdit edit;
    // Two decimals out of eight digits leaves room for six digits before the point, which is why
    // the seventh keystroke below ends the integer part.
    installNumberKeyFilter(&edit, 2, 8);
    QTest::keyClicks(&edit, "1234567");
    QCOMPARE(edit.text(), QString("123456.")); // the seventh digit became the point
    // The second point and the letter x are dropped, while 8 and 9 fill the two decimal places.
    QTest::keyClicks(&edit, "8.9x");
    QCOMPARE(edit.text(), QString("123456.89"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QString("123456.8"));

    // pasting obeys the filter as typing does: text the keys could not have given is refused
    const struct {
        const char* pasted;
        const char* result;
    } pastes[] = {{"2OO", ""},      {"1e30", ""},  {"-3", ""},
                  {"12.5", "12.5"}, {"1.2.3", ""}, {"1234567", ""}};
    // Each refused paste leaves the cleared edit empty instead of keeping the part that would fit.
    // The letter O, an exponent, a sign, two points and a seventh integer digit are all rejected,
    // while 12.5 fits.
    for (const auto& p : pastes) {
        edit.clear();
        QGuiApplication::clipboard()->setText(QString::fromUtf8(p.pasted));
        // Paste is triggered here by the shortcut and below by paste(), and both paths must obey
        // the filter.
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.text(), QString::fromUtf8(p.result));
    }
    QLineEdit yesNo;
    // Only Y and N are allowed; "yes" is refused whole, and the lowercase y accepted below shows
    // the set is matched in either case.
    installSetKeyFilter(&yesNo, "YN");
    QGuiApplication::clipboard()->setText("yes");
    yesNo.paste(); // the edit menu's 粘贴
    QCOMPARE(yesNo.text(), QString());
    QGuiApplication::clipboard()->setText("y");
    yesNo.paste();
    QCOMPARE(yesNo.text(), QString("y"));
}

QTEST_MAIN(TestFieldBinding)
#include "tst_field_binding.moc"
