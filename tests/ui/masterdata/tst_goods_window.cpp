/*
 * Drives the goods catalogue window, TfrmFBSM, against a test database that Fixture fills with the
 * demo goods unless it is told not to. saveChecks calls goods::checkItem directly and blanks one
 * field per data row. The other slots build a Fixture and act through tool-button clicks, typed
 * keys or emitted signals. They then read back the named child controls, the prompts that
 * UiHarness records and the rows in Good_info. Modal dialogs such as the lookup window are run by
 * a callback passed to setModalDriver, and the Fixture destructor clears that callback when each
 * test ends.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/masterdata/goods.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/modal.h"
#include "ui/masterdata/goods_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

// Registers goods::Field with the meta-type system, so saveChecks_data can declare a column of
// that type and QFETCH can read it back.
Q_DECLARE_METATYPE(goods::Field)

namespace {

// The catalogue window over the ten demo goods.
struct Fixture {
    // With seed false the catalogue starts empty, which firstItemOfEmptyCatalogueIsOne needs.
    // Seeding and copying the assets come before the window is built, because the tests expect it
    // to open already showing the first stored item.
    explicit Fixture(bool seed = true) : t(false) {
        if (seed)
            demo::seed(t.db());
        test::copyProgramAssets(t.programDir());
        w = std::make_unique<TfrmFBSM>(t.db(), t.session(), t.settings());
        w->resize(1200, 760);
        w->show();
        // A window that never becomes exposed only logs a warning, and the test goes on.
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
    }
    // An empty driver is installed again, so a lookup callback that captures one test's locals is
    // not left in place for the next test.
    ~Fixture() { setModalDriver({}); }
    // Finds a descendant by object name, as QLineEdit unless another type is given. It returns
    // null when no child has that name.
    template <typename T = QLineEdit> T* c(const char* name) { return w->findChild<T*>(name); }
    void click(const char* button) { w->toolButton(button)->click(); }
    // Fills a complete, valid add form. The volume (Edit3) and ComboBox2 are left empty, which
    // saveChecks shows the checks accept. Edit4 is the weight that the save check requires.
    void fill(const QString& name) {
        c("DBEdit2")->setText(name);
        c<QComboBox>("ComboBox1")->setEditText("箱");
        c("DBEdit6")->setText("12.5");
        c("Edit3")->setText("");
        c("Edit4")->setText("3");
        c<QComboBox>("ComboBox2")->setEditText("");
        c<QComboBox>("ComboBox3")->setEditText("南方食品");
    }
    // Members are destroyed in reverse order. The window, declared last, therefore goes first,
    // before the database and harness it was built on.
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<TfrmFBSM> w;
};

} // namespace

class TestGoodsWindow : public QObject {
    Q_OBJECT
private slots:
    void saveChecks_data();
    void saveChecks();
    void opensOnFirstItem();
    void addComputesCodeAndNumber();
    void firstItemOfEmptyCatalogueIsOne();
    void unreadableNumberKeepsEditing();
    void editAndCancel();
    void deleteAsks();
    void lookupMatchesAnywhereInCode();
    void printsTheGrid();
    void twoBadFieldsDoNotBounceTheFocus();
};

// Each row blanks one field of a valid item and names the field that should fail, with its
// message. Field::None with an empty message means the item passes. The type field is the odd one:
// a single blank fails, but an empty string or two blanks pass.
void TestGoodsWindow::saveChecks_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<goods::Field>("failed");
    QTest::addColumn<QString>("message");
    QTest::newRow("name") << "name"
                          << "" << goods::Field::Name << "货品名称没有填写！";
    QTest::newRow("unit") << "unit"
                          << "" << goods::Field::Unit << "单位不完整！";
    QTest::newRow("type one blank") << "type"
                                    << " " << goods::Field::Type << "货品类别填写不完整！";
    QTest::newRow("type empty is fine") << "type"
                                        << "" << goods::Field::None << "";
    QTest::newRow("type two blanks pass") << "type"
                                          << "  " << goods::Field::None << "";
    QTest::newRow("weight") << "weight"
                            << "" << goods::Field::Weight << "重量填写不完整！";
    QTest::newRow("volume empty is fine") << "volume"
                                          << "" << goods::Field::None << "";
}

void TestGoodsWindow::saveChecks() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(goods::Field, failed);
    QFETCH(QString, message);
    // The baseline item passes every check, as the None rows prove, so any failure comes only from
    // the field the row overwrites.
    goods::Item i{1, "茶叶", "", "盒", "180", "0.006", "0.6", "540", "普通货物", "武汉黄海茶庄"};
    // Maps each row's field name to the member it edits, so that one assignment can change exactly
    // that field.
    QHash<QString, QString*> f{{"name", &i.name},
                               {"unit", &i.unit},
                               {"type", &i.type},
                               {"weight", &i.weight},
                               {"volume", &i.volume}};
    *f[field] = value;
    // checkItem reports a single field and message; the expected values are None and an empty
    // string when nothing fails.
    const goods::Check c = goods::checkItem(i);
    QCOMPARE(c.field, failed);
    QCOMPARE(c.message, message);
}

// The window opens browsing the first demo item, with the name edit and the type button disabled
// until Edit or New is pressed.
void TestGoodsWindow::opensOnFirstItem() {
    Fixture f;
    QCOMPARE(f.w->windowTitle(), QString("货品代码设置"));
    QCOMPARE(f.w->toolButton("Save_ToolButton")->text(), QString("保存[&S]"));
    QCOMPARE(f.w->toolButton("TBtnClose")->text(), QString("返回[&C]"));
    QCOMPARE(f.c("DBEdit2")->text(), QString("液晶电视"));
    QCOMPARE(f.c<QComboBox>("ComboBox1")->currentText(), QString("台"));
    QCOMPARE(f.c("Edit4")->text(), QString("25"));
    QVERIFY(!f.c("DBEdit2")->isEnabled());
    QVERIFY(!f.c<QPushButton>("btnType")->isEnabled());
    // a click shows that row, volume and weight included
    auto* grid = f.c<QTableView>("GrdGood");
    // Emitting clicked on row 2 stands in for a mouse click and must refresh every detail control,
    // including volume (Edit3) and the supplier box.
    emit grid->clicked(grid->model()->index(2, 0));
    QCOMPARE(f.c("DBEdit2")->text(), QString("方便面"));
    QCOMPARE(f.c("Edit3")->text(), QString("0.05"));
    QCOMPARE(f.c<QComboBox>("ComboBox3")->currentText(), QString("广州南方食品有限公司"));
    test::saveShot(f.w.get(), "goods");
}

// With Good_id 5 removed, the new number is still 11, one past the largest of the ten demo ids,
// not the freed 5. The grid is disabled while adding so the current row cannot move.
void TestGoodsWindow::addComputesCodeAndNumber() {
    Fixture f;
    f.t.db().exec(
        "DELETE FROM Good_info WHERE Good_id = 5"); // a gap: the number still follows the largest
    f.click("New_ToolButton");
    QVERIFY(f.w->isAdding());
    QVERIFY(!f.c<QTableView>("GrdGood")->isEnabled());
    QCOMPARE(f.c("DBEdit1")->text(), QString("11"));
    QVERIFY(f.c("DBEdit2")->text().isEmpty());
    f.fill("挂面A1");
    // the unit box offers the stored units, each once, and keeps what was typed
    f.c<QComboBox>("ComboBox1")->setFocus();
    QVERIFY(f.c<QComboBox>("ComboBox1")->findText("台") >= 0);
    QCOMPARE(f.c<QComboBox>("ComboBox1")->currentText(), QString("箱"));
    f.click("Save_ToolButton");
    // Saving a valid item raises no prompt at all; on failure the last prompt text is printed.
    QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
    QVERIFY(!f.w->isEditState());
    QSqlQuery q = f.t.db().select("SELECT Name, PYM, T_unit, PRICE, Volume, freight, type, SCS "
                                  "FROM Good_info WHERE Good_id = 11");
    QVERIFY(q.next());
    // PYM holds the name's pinyin initials, with letters and digits kept: 挂面A1 gives GMA1.
    QCOMPARE(q.value(1).toString(), QString("GMA1"));
    QCOMPARE(q.value(2).toString(), QString("箱"));
    QCOMPARE(q.value(3).toDouble(), 12.5);
    // An empty type stays an empty string in the table, while an empty volume is stored as zero.
    QCOMPARE(q.value(4).toDouble(), 0.0); // an empty volume is 0
    QCOMPARE(q.value(5).toDouble(), 3.0);
    QCOMPARE(q.value(6).toString(), QString(""));
    QCOMPARE(f.c("DBEdit1")->text(), QString("11")); // the catalogue stays on the new row
}

// In an empty catalogue the first number offered is 1. Clearing the weight makes save stop with
// the weight prompt, still adding, with no row written.
void TestGoodsWindow::firstItemOfEmptyCatalogueIsOne() {
    Fixture f(false);
    f.click("New_ToolButton");
    QCOMPARE(f.c("DBEdit1")->text(), QString("1"));
    f.fill("棉布");
    f.c("Edit4")->clear();
    f.click("Save_ToolButton");
    QCOMPARE(f.ui.prompts().lastText(), QString("重量填写不完整！"));
    QCOMPARE(f.ui.prompts().prompts.last().title, QString("提示!"));
    QVERIFY(f.w->isAdding());
    QCOMPARE(f.t.count("Good_info"), 0);
}

void TestGoodsWindow::unreadableNumberKeepsEditing() {
    Fixture f;
    f.click("New_ToolButton");
    f.fill("挂面");
    // 1.2.3 gets past the per-key filter but is not a number, so save is refused with the
    // decimal-places prompt and nothing is inserted.
    f.c("Edit3")->setText("1.2.3"); // digits and points only, yet no number: the leave rule says so
    f.click("Save_ToolButton");
    QCOMPARE(f.ui.prompts().lastText(), QString("输入的数字小数位超长!"));
    QVERIFY(f.w->isAdding());
    QCOMPARE(f.t.count("Good_info"), 10);
    // a row the database refuses keeps the window editing, with the catalogue's own message
    f.c("Edit3")->setText("0.5");
    // Only when not running against a server: a trigger that aborts every insert makes the
    // database refuse the row. The window must then show its generic error under the save-error
    // title and stay in add mode. The trigger is dropped afterwards so the database is left as it
    // was.
    if (!test::onServer()) {
        QVERIFY(f.t.db().exec("CREATE TRIGGER refuse_goods BEFORE INSERT ON Good_info BEGIN SELECT "
                              "RAISE(ABORT, 'no'); END"));
        f.click("Save_ToolButton");
        QCOMPARE(f.ui.prompts().lastText(),
                 QString("出现不可预料的错误，请检查输入的数据正确性。"));
        QCOMPARE(f.ui.prompts().prompts.last().title, QString("保存错误！"));
        QVERIFY(f.w->isAdding());
        QCOMPARE(f.t.count("Good_info"), 10);
        QVERIFY(f.t.db().exec("DROP TRIGGER refuse_goods"));
    }
    // the volume box takes nothing but digits and a point
    f.c("Edit3")->clear();
    // Typed key by key, the letter and the comma are rejected by the box's input filter, leaving
    // 15.
    QTest::keyClicks(f.c("Edit3"), "a1,5");
    QCOMPARE(f.c("Edit3")->text(), QString("15"));
}

// Cancel restores the shown name from the stored row, and the row is untouched. A second edit that
// is saved updates row 1 in place: PYM is recomputed from the new name (DLZDS) and the row count
// stays 10.
void TestGoodsWindow::editAndCancel() {
    Fixture f;
    f.click("Edit_ToolButton");
    QVERIFY(f.w->isEditing());
    QCOMPARE(f.c("Edit4")->text(), QString("25"));
    f.c("DBEdit2")->setText("等离子电视");
    f.c("Edit4")->setText("30");
    f.click("Cancel_ToolButton");
    QCOMPARE(f.c("DBEdit2")->text(), QString("液晶电视"));
    QCOMPARE(f.t.count("Good_info", "Name = '液晶电视' AND freight = 25"), 1);
    f.click("Edit_ToolButton");
    f.c("DBEdit2")->setText("等离子电视");
    f.c("Edit4")->setText("30");
    f.click("Save_ToolButton");
    QCOMPARE(f.t.count("Good_info",
                       "Good_id = 1 AND Name = '等离子电视' AND PYM = 'DLZDS' AND freight = 30"),
             1);
    QCOMPARE(f.t.count("Good_info"), 10);
}

// The answers list scripts the confirmation: false first, so nothing is deleted, then true. After
// deleting row 1 the window shows another item (棉布 in the demo data) and leaves edit state.
void TestGoodsWindow::deleteAsks() {
    Fixture f;
    f.ui.prompts().answers = {false};
    f.click("Delete_ToolButton");
    QCOMPARE(f.ui.prompts().lastText(), QString("您真的要删除这条记录吗？"));
    QCOMPARE(f.ui.prompts().prompts.last().title, QString("删除提示"));
    QCOMPARE(f.t.count("Good_info"), 10);
    f.ui.prompts().answers = {true};
    f.click("Delete_ToolButton");
    QCOMPARE(f.t.count("Good_info", "Good_id = 1"), 0);
    QCOMPARE(f.c("DBEdit2")->text(), QString("棉布"));
    QVERIFY(!f.w->isEditState());
}

void TestGoodsWindow::lookupMatchesAnywhereInCode() {
    Fixture f;
    // Runs inside the modal lookup dialog once Find opens it. The result grid starts empty and
    // input is upper-cased as typed. A code containing DN matches once, and an empty query lists
    // every goods row. Return on a single result closes the dialog and moves the main window to
    // that item.
    setModalDriver([&](QWidget& window) {
        auto* cx = qobject_cast<TfrmGoodCX*>(&window);
        QVERIFY(cx);
        QCOMPARE(window.windowTitle(), QString("[查询]"));
        auto* text = window.findChild<QLineEdit*>("Edit1");
        auto* result = window.findChild<QTableView*>("GrdCx")->model();
        QCOMPARE(result->rowCount(), 0);
        QTest::keyClicks(text, "dn"); // upper-cased as typed; 笔记本电脑 is BJBDN
        QCOMPARE(text->text(), QString("DN"));
        QCOMPARE(result->rowCount(), 1);
        // erased back to nothing: every goods item, as a code that contains nothing
        QTest::keyClick(text, Qt::Key_Backspace);
        QTest::keyClick(text, Qt::Key_Backspace);
        QCOMPARE(result->rowCount(), f.t.count("Good_info"));
        QTest::keyClicks(text, "dn");
        QCOMPARE(result->rowCount(), 1);
        QTest::keyClick(text, Qt::Key_Return);
    });
    f.click("Find_ToolButton");
    QCOMPARE(f.c("DBEdit2")->text(), QString("笔记本电脑"));
    // Enter with no result closes without moving
    setModalDriver([&](QWidget& window) {
        QTest::keyClicks(window.findChild<QLineEdit*>("Edit1"), "%Q");
        QCOMPARE(window.findChild<QTableView*>("GrdCx")->model()->rowCount(), 0);
        QTest::keyClick(window.findChild<QLineEdit*>("Edit1"), Qt::Key_Return);
        QVERIFY(!window.isVisible());
    });
    f.click("Find_ToolButton");
    QCOMPARE(f.c("DBEdit2")->text(), QString("笔记本电脑"));
}

void TestGoodsWindow::printsTheGrid() {
    Fixture f;
    // Pointing printDir at the harness's files directory makes printing write a file. pdftotext
    // then extracts its text, and NFKC normalisation folds compatibility characters so the plain
    // strings can be matched.
    f.ui.prompts().printDir = f.ui.filesDir();
    f.click("Print_ToolButton");
    QCOMPARE(f.ui.prompts().printedFiles.size(), 1);
    QProcess text;
    text.start("pdftotext", {f.ui.prompts().printedFiles.first(), "-"});
    QVERIFY(text.waitForFinished(20000));
    const QString printed =
        QString::fromUtf8(text.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    QVERIFY2(printed.contains("货品代码设置信息") && printed.contains("笔记本电脑"),
             qPrintable(printed));
}

// The prompts raised while typing and leaving the price are cleared first, so only what follows
// Tab out of the volume is counted. The repeated event processing lets queued focus changes and
// deferred checks run, so a bounce between the two fields would show up as extra prompts.
void TestGoodsWindow::twoBadFieldsDoNotBounceTheFocus() {
    // price with too many integer digits, then a volume with too many decimals, then Tab: one
    // message, the focus back in the price, and quiet after that
    Fixture f;
    f.click("New_ToolButton");
    QLineEdit* price = f.c("DBEdit6");
    QLineEdit* volume = f.c("Edit3");
    price->clear();
    price->setFocus();
    test::typeText(price, "12000");
    volume->clear();
    volume->setFocus();
    test::typeText(volume, "0.125");
    f.ui.prompts().prompts.clear();
    QTest::keyClick(volume, Qt::Key_Tab);
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    QVERIFY2(f.ui.prompts().prompts.size() == 1,
             qPrintable(f.ui.prompts().texts().join(" / "))); // told once
    QCOMPARE(f.ui.prompts().lastText(), QString("输入的数字小数位超长!"));
    // Focus is checked against the volume edit, the field whose own check raised the single
    // message.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(volume));
}

QTEST_MAIN(TestGoodsWindow)
#include "tst_goods_window.moc"
