/*
 * Tests TQVRDBComboBox, a combo box filled from a query, whose item texts come from
 * DisplayDataField and whose values come from ResultDataField. The Fixture adds two stations to
 * the stage table of the test database, whose existing first row gives the list 北京, 上海, 广州 with
 * values 1, 2 and 3. The slots cover how FetchItems and RefreshItems keep or choose the selection,
 * value reads, writes and comparisons, the connection's open state, errors, AutoFetch on show, and
 * refreshing after saves. The last slot checks that new lists of one table reuse a single reading
 * per session.
 */
#include <QAbstractItemView>
#include <QSignalSpy>
#include <QtTest>

#include "core/db/database.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/db_combo_box.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// Stations of three cities; the box shows the city and carries the station id.
struct Fixture {
    TestDatabase t;
    // The box is declared after t, so it is destroyed while the database it points to still
    // exists.
    TQVRDBComboBox box;
    // setSQL only sets the query; the list stays empty until FetchItems or RefreshItems. The box
    // shows Area_id, the city, rather than stage_name.
    void stations() {
        t.db().exec("INSERT INTO stage (Stage_id, stage_name, Area_id, is_now) VALUES (2, 'b', "
                    "'上海', '否')");
        t.db().exec("INSERT INTO stage (Stage_id, stage_name, Area_id, is_now) VALUES (3, 'c', "
                    "'广州', '否')");
        box.Connection = &t.db();
        box.DisplayDataField = "Area_id";
        box.ResultDataField = "Stage_id";
        box.setSQL("select * from stage order by Stage_id");
    }
    QStringList texts() const {
        QStringList l;
        for (int i = 0; i < box.count(); ++i)
            l << box.itemText(i);
        return l;
    }
};

} // namespace

class TestDbComboBox : public QObject {
    Q_OBJECT
private slots:
    void fillsTextAndValue();
    void emptyResultKeepsList();
    void blankItemAndNoResultField();
    void refreshChoice_data();
    void refreshChoice();
    void valueWrite();
    void variantComparison_data();
    void variantComparison();
    void connectionStateRestored();
    void nothingToDoWithoutSetup();
    void displayHandlerSeesPreviousText();
    void badFieldReportsError();
    void autoFetchWhenShown();
    void followsSaves();
    void aTablesListIsReadOnceASession();
};

void TestDbComboBox::fillsTextAndValue() {
    Fixture f;
    f.stations();
    QVERIFY(f.box.RefreshItems());
    QCOMPARE(f.texts(), QStringList({"北京", "上海", "广州"}));
    f.box.setCurrentIndex(1);
    // Index 1 is 上海, whose Stage_id comes back as the text "2".
    QCOMPARE(f.box.Value(), QVariant(QString("2"))); // values are kept as text
    f.box.setCurrentIndex(-1);
    QVERIFY(!f.box.Value().isValid());
}

void TestDbComboBox::emptyResultKeepsList() {
    Fixture f;
    f.stations();
    f.box.RefreshItems();
    f.box.setCurrentIndex(1);
    f.box.setSQL("select * from stage where 1=2");
    // A query that finds nothing still returns true, and the old entries and selection stay.
    QVERIFY(f.box.FetchItems());
    QCOMPARE(f.texts(), QStringList({"北京", "上海", "广州"}));
    QCOMPARE(f.box.currentIndex(), 1);
    QCOMPARE(f.box.Value().toString(), QString("2"));
}

void TestDbComboBox::blankItemAndNoResultField() {
    Fixture f;
    f.stations();
    // HaveBlankItem puts an empty entry first. Without a ResultDataField every entry's value is
    // invalid, and an invalid value's toString is empty.
    f.box.HaveBlankItem = true;
    f.box.ResultDataField.clear();
    f.box.FetchItems();
    QCOMPARE(f.texts(), QStringList({"", "北京", "上海", "广州"}));
    for (int i = 0; i < f.box.count(); ++i) {
        f.box.setCurrentIndex(i);
        QVERIFY(!f.box.Value().isValid());
        QCOMPARE(f.box.Value().toString(), QString());
    }
}

// Traces: "out of range, no default": index 2 with only two rows clamps to the last, 1. With
// default 1, the entry whose value matches 1 is index 0. With default "3" and nothing selected,
// the result is index 2. The duplicated query lists ids 1,1,2,2,3,3, so default 2 matches indexes
// 2 and 3 and the later one, 3, wins. Default 9 matches nothing, giving -1. An empty-text default
// acts like none, giving the last entry.
void TestDbComboBox::refreshChoice_data() {
    QTest::addColumn<int>("selectedBefore");
    QTest::addColumn<QString>("newSql");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<int>("selectedAfter");
    const QString all = "select * from stage order by Stage_id";
    const QString two = "select * from stage where Stage_id <= 2 order by Stage_id";
    const QString dup = "select * from stage union all select * from stage order by Stage_id";
    QTest::newRow("index survives") << 1 << all << QVariant() << 1;
    QTest::newRow("index out of range, no default: last") << 2 << two << QVariant() << 1;
    QTest::newRow("index out of range, default decides") << 2 << two << QVariant(1) << 0;
    QTest::newRow("nothing selected, default as text") << -1 << all << QVariant(QString("3")) << 2;
    QTest::newRow("default matching two entries: the later") << -1 << dup << QVariant(2) << 3;
    QTest::newRow("default matching none: none") << -1 << all << QVariant(9) << -1;
    QTest::newRow("nothing selected, empty default: last") << -1 << all << QVariant(QString()) << 2;
}

void TestDbComboBox::refreshChoice() {
    QFETCH(int, selectedBefore);
    QFETCH(QString, newSql);
    QFETCH(QVariant, defaultValue);
    QFETCH(int, selectedAfter);
    Fixture f;
    f.stations();
    f.box.FetchItems();
    f.box.setCurrentIndex(selectedBefore);
    // DefaultValue is set before setSQL and RefreshItems, since the refresh applies it while
    // choosing the new index.
    f.box.DefaultValue = defaultValue;
    f.box.setSQL(newSql);
    QVERIFY(f.box.RefreshItems());
    QCOMPARE(f.box.currentIndex(), selectedAfter);
}

void TestDbComboBox::valueWrite() {
    Fixture f;
    f.stations();
    f.box.FetchItems();
    // setValue takes a number or text, matching 3 and "1" alike. A value no entry has leaves the
    // selection unchanged.
    f.box.setValue(3);
    QCOMPARE(f.box.currentText(), QString("广州"));
    f.box.setValue(42); // no such value: the selection stays
    QCOMPARE(f.box.currentText(), QString("广州"));
    f.box.setValue(QString("1"));
    QCOMPARE(f.box.currentText(), QString("北京"));
}

void TestDbComboBox::variantComparison_data() {
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<bool>("same");
    // sameValue compares text and number by value. An invalid QVariant equals a null QString, but
    // not an empty string or zero.
    QTest::newRow("text and number") << QVariant(QString("3")) << QVariant(3) << true;
    QTest::newRow("empty and empty") << QVariant() << QVariant() << true;
    QTest::newRow("empty and null")
        << QVariant() << QVariant(QMetaType(QMetaType::QString)) << true;
    QTest::newRow("empty and empty text") << QVariant() << QVariant(QString("")) << false;
    QTest::newRow("empty and zero") << QVariant() << QVariant(0) << false;
    QTest::newRow("different") << QVariant(QString("3")) << QVariant(4) << false;
}

void TestDbComboBox::variantComparison() {
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(bool, same);
    QCOMPARE(TQVRDBComboBox::sameValue(a, b), same);
}

void TestDbComboBox::connectionStateRestored() {
    Fixture f;
    f.stations();
    // With the connection closed, FetchItems opens it, reads three rows and closes it again. When
    // a query finds nothing, the connection is left open and the old list kept.
    f.t.db().close();
    QVERIFY(f.box.FetchItems());
    QCOMPARE(f.box.count(), 3);
    QVERIFY(!f.t.db().isOpen()); // closed again: rows were found
    f.box.setSQL("select * from stage where 1=2");
    QVERIFY(f.box.FetchItems());
    QVERIFY(f.t.db().isOpen()); // left open: nothing was found
    QCOMPARE(f.box.count(), 3);
}

void TestDbComboBox::nothingToDoWithoutSetup() {
    Fixture f;
    f.stations();
    f.box.FetchItems();
    // A display field of spaces, or a null Connection, makes FetchItems return true without
    // touching the list, even though the new query selects a single row.
    f.box.DisplayDataField = "  ";
    f.box.setSQL("select * from stage where Stage_id = 1");
    QVERIFY(f.box.FetchItems());
    QCOMPARE(f.box.count(), 3);
    f.box.DisplayDataField = "Area_id";
    f.box.Connection = nullptr;
    QVERIFY(f.box.FetchItems());
    QCOMPARE(f.box.count(), 3);
}

void TestDbComboBox::displayHandlerSeesPreviousText() {
    Fixture f;
    f.stations();
    QStringList seen;
    // The text argument still holds the previous row's result when the handler is called, so seen
    // reads "", then "[北京]", then "[上海]". The text the handler sets becomes the entry shown.
    f.box.BeforeDisplayItem = [&seen](const QVariant& value, QString& text) {
        seen << text;
        text = "[" + value.toString() + "]";
    };
    f.box.FetchItems();
    QCOMPARE(seen, QStringList({"", "[北京]", "[上海]"}));
    QCOMPARE(f.texts(), QStringList({"[北京]", "[上海]", "[广州]"}));
}

void TestDbComboBox::badFieldReportsError() {
    UiHarness ui;
    Fixture f;
    f.stations();
    // A field the query lacks fails with an error naming it and leaves the list. A bad table fails
    // too and clears the list to 0. Both failures are also shown to the user, the last as
    // PromptKind::Error.
    f.box.DisplayDataField = "no_such_field";
    QVERIFY(!f.box.FetchItems());
    QVERIFY(f.box.lastError().contains("no_such_field"));
    f.box.DisplayDataField = "Area_id";
    f.box.setSQL("select * from no_such_table");
    QVERIFY(!f.box.FetchItems());
    QVERIFY(!f.box.lastError().isEmpty());
    QCOMPARE(f.box.count(), 0);
    // the user is told, not left with an empty list
    QCOMPARE(ui.prompts().texts(),
             (QStringList{"查询结果中没有字段 no_such_field", f.box.lastError()}));
    QCOMPARE(ui.prompts().prompts.last().kind, PromptKind::Error);
}

void TestDbComboBox::autoFetchWhenShown() {
    Fixture f;
    f.stations();
    QWidget window;
    auto* box = new TQVRDBComboBox(&window);
    box->Connection = &f.t.db();
    box->DisplayDataField = "Area_id";
    box->setSQL("select * from stage");
    // AutoFetch fills the box when its window is first shown. Showing it again after a change of
    // SQL does not fetch again.
    box->AutoFetch = true;
    QCOMPARE(box->count(), 0);
    window.show();
    QCOMPARE(box->count(), 3);
    box->setSQL("select * from stage where 1=2");
    window.hide();
    window.show();
    QCOMPARE(box->count(), 3); // once only
}

void TestDbComboBox::followsSaves() {
    Fixture f;
    f.stations();
    QWidget window;
    // Each box is filled and parented to the window before it is shown, so the saves below reach
    // only lists that were already filled.
    const auto box = [&](bool editable) {
        auto* b = new TQVRDBComboBox(&window);
        b->Connection = &f.t.db();
        b->DisplayDataField = "Area_id";
        b->ResultDataField = "Stage_id";
        b->setSQL("select * from stage order by Stage_id");
        b->setEditable(editable);
        b->RefreshItems();
        return b;
    };
    auto* filter = box(false); // 全部 added after the query's entries, and chosen
    filter->addItem("全部");
    filter->setCurrentIndex(filter->findText("全部"));
    auto* chosen = box(false); // 上海 chosen
    chosen->setCurrentIndex(chosen->findText("上海"));
    auto* typed = box(true); // a text typed that is no entry
    typed->setCurrentIndex(-1);
    typed->setEditText("成");
    auto* emptied = box(false); // emptied by its owner until it is filled again
    emptied->clear();
    // FollowSaves set to false keeps this list at its first three entries through every save
    // below.
    auto* once = box(false);
    once->FollowSaves = false;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The spy proves that refreshing a list does not emit currentIndexChanged when the chosen
    // entry survives.
    QSignalSpy changed(chosen, &QComboBox::currentIndexChanged);

    // a save of this program: the shown lists read it at once
    QVERIFY(f.t.db().exec(
        "INSERT INTO stage (Stage_id, stage_name, Area_id, is_now) VALUES (?, ?, ?, ?)",
        {4, "d", "成都", "否"}));
    QTRY_COMPARE(filter->count(), 5);
    // The fixture's own box was never filled and is not shown, so the save leaves it empty.
    QCOMPARE(f.texts(), QStringList()); // the fixture's own box was never filled: it reads nothing
    const auto texts = [](QComboBox* b) {
        QStringList l;
        for (int i = 0; i < b->count(); ++i)
            l << b->itemText(i);
        return l;
    };
    // The added 全部 stays after the query's entries and stays chosen. The typed box keeps its edit
    // text, and the emptied box stays at 0.
    QCOMPARE(texts(filter), (QStringList{"北京", "上海", "广州", "成都", "全部"}));
    QCOMPARE(filter->currentText(), QString("全部"));
    QTRY_COMPARE(chosen->count(), 4);
    QCOMPARE(chosen->currentText(), QString("上海"));
    QCOMPARE(chosen->Value(), QVariant("2"));
    QVERIFY(changed.isEmpty()); // the choice stayed: nothing to react to
    QTRY_COMPARE(typed->count(), 4);
    QCOMPARE(typed->currentText(), QString("成"));
    QCOMPARE(emptied->count(), 0);
    QCOMPARE(once->count(), 3);

    // a hidden list reads the saves made meanwhile when it is shown again
    window.hide();
    QVERIFY(f.t.db().exec(
        "INSERT INTO stage (Stage_id, stage_name, Area_id, is_now) VALUES (?, ?, ?, ?)",
        {5, "e", "西安", "否"}));
    // processEvents delivers the save while the window is hidden; the hidden list ignores it until
    // it is shown again.
    QCoreApplication::processEvents();
    QCOMPARE(chosen->count(), 4);
    window.show();
    QTRY_COMPARE(chosen->count(), 5);
    QCOMPARE(chosen->currentText(), QString("上海"));

    // the chosen entry deleted meanwhile stays chosen until the clerk changes it
    QVERIFY(f.t.db().exec("DELETE FROM stage WHERE Stage_id = ?", {2}));
    // 上海 leaves the list, so 西安 moves to index 3 of 4 (北京, 广州, 成都, 西安), while the current text
    // stays 上海.
    QTRY_VERIFY(chosen->findText("西安") == 3);
    QCOMPARE(chosen->currentText(), QString("上海"));

    // another program's save is read when the list drops down
    Database other(f.t.db().settings());
    QVERIFY(other.open());
    QVERIFY(
        other.exec("INSERT INTO stage (Stage_id, stage_name, Area_id, is_now) VALUES (?, ?, ?, ?)",
                   {6, "f", "重庆", "否"}));
    QCoreApplication::processEvents();
    QCOMPARE(filter->findText("重庆"), -1);
    filter->showPopup();
    QTRY_VERIFY(filter->view()->isVisible());
    QCOMPARE(texts(filter), (QStringList{"北京", "广州", "成都", "西安", "重庆", "全部"}));
    QCOMPARE(filter->currentText(), QString("全部"));
    filter->hidePopup();

    // a save of this program to another table leaves the lists as they are; one to theirs reads
    // them
    QVERIFY(
        other.exec("INSERT INTO stage (Stage_id, stage_name, Area_id, is_now) VALUES (?, ?, ?, ?)",
                   {7, "g", "南京", "否"}));
    // A write of this program to bhzt leaves the stage lists alone, so after 50 ms 南京 is still
    // missing. The update to stage triggers the reread, which also picks up the other connection's
    // 南京.
    QVERIFY(f.t.db().exec("UPDATE bhzt SET table_num = table_num + 1 WHERE table_name = ?",
                          {"O_Trans_order"}));
    QTest::qWait(50);
    QCOMPARE(chosen->findText("南京"), -1);
    QVERIFY(f.t.db().exec("UPDATE stage SET Tel = ? WHERE Stage_id = ?", {"020-87654321", 3}));
    QTRY_VERIFY(chosen->findText("南京") >= 0);
}

// Every window's lists of the same plain table come from one reading a session (a far station
// pays a round trip for each): another program's save shows in a new list only after this
// station wrote that table, or in the popup.
void TestDbComboBox::aTablesListIsReadOnceASession() {
    // The first RefreshItems reads stage once for the session. Later new lists of the same query
    // reuse that reading rather than going to the database.
    Fixture f;
    f.stations();
    f.box.RefreshItems();
    QCOMPARE(f.texts(), (QStringList{"北京", "上海", "广州"}));
    Database other(f.t.db().settings());
    QVERIFY(other.open());
    QVERIFY(
        other.exec("INSERT INTO stage (Stage_id, stage_name, Area_id, is_now) VALUES (?, ?, ?, ?)",
                   {4, "d", "成都", "否"}));
    // Each new list is unparented and freed when its unique_ptr goes out of scope at the end of
    // the comparing line.
    const auto newList = [&] {
        auto b = std::make_unique<TQVRDBComboBox>();
        b->Connection = &f.t.db();
        b->DisplayDataField = "Area_id";
        b->ResultDataField = "Stage_id";
        b->setSQL("select * from stage order by Stage_id");
        b->RefreshItems();
        return b;
    };
    // The other connection's insert is not seen by a new list, 3 rather than 4, until this
    // connection writes stage itself.
    QCOMPARE(newList()->count(), 3);
    // a write of this station to another table keeps the reading; one to the stations not
    QVERIFY(f.t.db().exec("UPDATE bhzt SET table_num = table_num + 1 WHERE table_name = ?",
                          {"O_Trans_order"}));
    QCOMPARE(newList()->count(), 3);
    QVERIFY(f.t.db().exec("UPDATE stage SET Tel = ? WHERE Stage_id = ?", {"020-87654321", 3}));
    QCOMPARE(newList()->count(), 4);
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestDbComboBox)
#include "tst_db_combo_box.moc"
