/*
 * Exercises the field dictionary kept in rb_field and rb_table, first through the dictionary
 * functions and then through the Tfrm_Field window. Each slot opens a fresh TestDatabase, and the
 * window slots also create a UiHarness whose prompts record questions and hand out queued answers.
 * Generation is checked for id numbering, default column values, type words and a failed run that
 * changes nothing. The window is checked for its table list, row moves, in-place edits and the
 * modal table editor, which is driven through setModalDriver. The two helpers read rb_field back
 * by id, the order that the up and down buttons change.
 */
#include <QComboBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include "core/db/database.h"
#include "core/masterdata/dictionary.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/modal.h"
#include "ui/masterdata/dictionary_windows.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// Ids of one table's dictionary rows in ascending order, so a test can see which numbers
// generation assigned.
QList<qint64> ids(TestDatabase& t, const QString& table) {
    QList<qint64> l;
    QSqlQuery q =
        t.db().select("SELECT id FROM rb_field WHERE table_name = ? ORDER BY id", {table});
    while (q.next())
        l << q.value(0).toLongLong();
    return l;
}

// Field names of every table in id order; comparing two snapshots shows whether a move changed the
// order.
QStringList fieldsInOrder(TestDatabase& t) {
    QStringList l;
    QSqlQuery q = t.db().select("SELECT field_name FROM rb_field ORDER BY id");
    while (q.next())
        l << q.value(0).toString().toLower(); // a server reports column names in lower case
    return l;
}

} // namespace

class TestDictionary : public QObject {
    Q_OBJECT
private slots:
    void generatesColumnsInOrderAfterLargestId();
    void typeWords_data();
    void typeWords();
    void failedGenerationChangesNothing();
    void windowListsAndMovesRows();
    void tableEditorAndGenerateAll();
};

void TestDictionary::generatesColumnsInOrderAfterLargestId() {
    TestDatabase t;
    QVERIFY(
        t.db().exec("INSERT INTO rb_field (id, table_name, field_name) VALUES (20, 'other', 'x')"));
    // With id 20 already taken by another table, the two Area columns get 21 and 22, so new ids
    // start after the largest id in all of rb_field, not just in Area.
    QVERIFY(dictionary::generateFields(t.db(), t.session(), "Area")); // Area_id, Area_name
    QCOMPARE(ids(t, "Area"), (QList<qint64>{21, 22}));
    QSqlQuery q = t.db().select(
        "SELECT field_name, field_alias, datatype, selectable, autosearch, bHide FROM rb_field "
        "WHERE id = 21");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString().toLower(), QString("area_id"));
    // A generated row starts with an empty alias, a type word, selectable 'T', autosearch 'F' and
    // bHide 0.
    QCOMPARE(q.value(1).toString(), QString(""));
    QCOMPARE(q.value(2).toString(), QString("dtInteger"));
    QCOMPARE(q.value(3).toString(), QString("T"));
    QCOMPARE(q.value(4).toString(), QString("F"));
    QCOMPARE(q.value(5).toInt(), 0);
    // again: one row per column, numbered above every id that stays
    QVERIFY(
        t.db().exec("INSERT INTO rb_field (id, table_name, field_name) VALUES (30, 'other', 'y')"));
    // The largest id is now 30, so the two Area rows come back as 31 and 32, and the count below
    // shows both 'other' rows are kept.
    QVERIFY(dictionary::generateFields(t.db(), t.session(), "Area"));
    QCOMPARE(ids(t, "Area"), (QList<qint64>{31, 32}));
    QCOMPARE(t.count("rb_field", "table_name = 'other'"), 2);
}

void TestDictionary::typeWords_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("reported");
    QTest::addColumn<QString>("word");
    QTest::newRow("text") << "client"
                          << "Client_name" << int(QMetaType::QString) << "dtString";
    // A known table and column pair decides the word whatever type is reported: Tatl_fund in
    // Move_order is reported as QString yet gives dtDouble.
    QTest::newRow("decimal") << "Move_order"
                             << "Tatl_fund" << int(QMetaType::QString) << "dtDouble";
    QTest::newRow("date and time") << "O_Trans_order"
                                   << "Is_date" << int(QMetaType::QString) << "dtdatetime";
    // A yes/no column stored as text stays dtString.
    QTest::newRow("yes/no as text") << "stage"
                                    << "is_now" << int(QMetaType::QString) << "dtString";
    // For a table the rules don't know, the word follows the reported type, and a LongLong falls
    // to dtUnknown.
    QTest::newRow("unknown table, boolean") << "x"
                                            << "flag" << int(QMetaType::Bool) << "dtBoolean";
    QTest::newRow("unknown table, large integer") << "x"
                                                  << "n" << int(QMetaType::LongLong) << "dtUnknown";
    QTest::newRow("unknown table, date") << "x"
                                         << "d" << int(QMetaType::QDate) << "dtDate";
}

void TestDictionary::typeWords() {
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, reported);
    QFETCH(QString, word);
    QCOMPARE(dictionary::typeWord(table, column, QMetaType(reported)), word);
}

void TestDictionary::failedGenerationChangesNothing() {
    TestDatabase t;
    QVERIFY(dictionary::generateFields(t.db(), t.session(), "Area"));
    // The second table name cannot be generated, so generateAllFields must fail part way through
    // the list.
    QVERIFY(t.db().exec("INSERT INTO rb_table (table_name, table_alias) VALUES ('Area', '地区'), "
                        "('Area; DROP TABLE client', '坏的')"));
    QString err;
    // The error text names the table that failed.
    QVERIFY(!dictionary::generateAllFields(t.db(), t.session(), &err));
    QVERIFY(err.contains("Area; DROP TABLE client"));
    QCOMPARE(ids(t, "Area"), (QList<qint64>{1, 2})); // the rows were not emptied
    // The client table still exists after the failed run.
    QVERIFY(t.db().tableNames().contains("client", Qt::CaseInsensitive));
    // No transaction is left open after the failure.
    QVERIFY(!t.db().inTransaction());
}

void TestDictionary::windowListsAndMovesRows() {
    UiHarness ui;
    TestDatabase t;
    Tfrm_Field w(t.db(), t.session());
    w.show();
    auto* tables = w.findChild<QComboBox*>("cbxtable");
    // no tables described: the list holds only the entry for all tables
    QCOMPARE(tables->count(), 1);
    QCOMPARE(tables->currentText(), QString("全部数据表"));
    QVERIFY(dictionary::generateFields(t.db(), t.session(), "Area"));
    QVERIFY(dictionary::generateFields(t.db(), t.session(), "stage"));
    QVERIFY(t.db().exec("INSERT INTO rb_table (table_name, table_alias) VALUES ('Area', '地区'), "
                        "('stage', '站点')"));
    // fillTables rereads rb_table. The list then holds the all-tables entry at index 0 plus one
    // entry per described table, shown by its alias.
    w.fillTables();
    QCOMPARE(tables->count(), 3);
    QCOMPARE(tables->currentText(), QString("地区")); // the first table
    auto* grid = w.findChild<QTableView*>("dbgField");
    // The grid is filtered to the selected table, and Area has two columns.
    QCOMPARE(grid->model()->rowCount(), 2);
    tables->setCurrentIndex(0);
    // Index 0 is the all-tables entry, so showRows lists all nine generated rows: two for Area and
    // the rest for stage.
    w.showRows();
    QCOMPARE(grid->model()->rowCount(), 9);
    const QStringList before = fieldsInOrder(t);

    // the first row cannot move up; a row moved down twice and up twice is back in place
    grid->setCurrentIndex(grid->model()->index(0, 2));
    w.findChild<QPushButton*>("sbUp")->click();
    QCOMPARE(fieldsInOrder(t), before);
    // Moving down swaps the row with the next one in id order, and the selection follows it to row
    // 1.
    w.findChild<QPushButton*>("sbDown")->click();
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(fieldsInOrder(t).at(1), QString("area_id"));
    w.findChild<QPushButton*>("sbDown")->click();
    QCOMPARE(fieldsInOrder(t).at(2), QString("area_id"));
    w.findChild<QPushButton*>("sbUp")->click();
    w.findChild<QPushButton*>("sbUp")->click();
    QCOMPARE(fieldsInOrder(t), before);
    // No row is left with id 0 after the moves.
    QCOMPARE(t.count("rb_field", "id = 0"), 0);
    // the last row cannot move down
    grid->setCurrentIndex(grid->model()->index(8, 2));
    w.findChild<QPushButton*>("sbDown")->click();
    QCOMPARE(fieldsInOrder(t), before);

    // a cell edited in place is stored; the type offers its pick list
    QVERIFY(grid->model()->setData(grid->model()->index(0, 3), "地区编号"));
    QCOMPARE(t.count("rb_field", "LOWER(field_name) = 'area_id' AND field_alias = '地区编号'"), 1);
    // Saves a screenshot of the window under the name dictionary.
    test::saveShot(&w, "dictionary");

    // a type word the pick list does not offer survives opening and leaving its cell
    QVERIFY(t.db().exec("UPDATE rb_field SET datatype = 'dtdatetime'"));
    w.showRows();
    // The type column is found by its content, since every row now holds dtdatetime. The loop
    // keeps the last column that matches.
    int typeColumn = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->index(0, c).data().toString() == "dtdatetime")
            typeColumn = c;
    QVERIFY(typeColumn >= 0);
    const QModelIndex cell = grid->model()->index(0, typeColumn);
    grid->scrollTo(cell);
    // A click selects the cell and a double-click opens its combo-box editor.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    auto* editor = grid->findChild<QComboBox*>();
    QVERIFY(editor);
    QCOMPARE(editor->currentText(), QString("dtdatetime"));
    // The pick list offers the mixed-case dtDateTime, yet the editor shows the stored lower-case
    // word.
    QVERIFY(editor->findText("dtDateTime") >= 0);
    QTest::keyClick(editor, Qt::Key_Tab); // on to the next cell
    // After Tab moves on and commits the editor, all nine rows still hold the lower-case word.
    QCOMPARE(t.count("rb_field", "datatype = 'dtdatetime'"), 9);
}

void TestDictionary::tableEditorAndGenerateAll() {
    UiHarness ui;
    TestDatabase t;
    Tfrm_Field w(t.db(), t.session());
    w.show();
    // The driver runs on the modal window that the button opens. Each insertRow puts the new row
    // at index 0, so row 0 is filled twice, once per table.
    setModalDriver([](QWidget& window) {
        auto* editor = qobject_cast<Tfrm_table*>(&window);
        QVERIFY(editor);
        QCOMPARE(window.windowTitle(), QString("数据表信息设置"));
        auto* model =
            qobject_cast<QStandardItemModel*>(window.findChild<QTableView*>("dbgTable")->model());
        editor->insertRow();
        model->item(0, 0)->setText("Area");
        model->item(0, 1)->setText("地区");
        editor->insertRow();
        model->item(0, 0)->setText("Good_type");
        model->item(0, 1)->setText("货物类别");
        window.close(); // typed rows are kept
    });
    w.findChild<QPushButton*>("bbtnEditTable")->click();
    // Clearing the driver keeps later modal windows from reusing it.
    setModalDriver({});
    auto* tables = w.findChild<QComboBox*>("cbxtable");
    // Closing the editor stored both tables, so the list holds the all-tables entry plus two.
    QCOMPARE(tables->count(), 3);
    QCOMPARE(t.count("rb_table"), 2);

    tables->setCurrentIndex(0);
    w.showRows();
    // The queued answer declines the confirmation, so nothing is generated.
    ui.prompts().answers = {false};
    w.findChild<QPushButton*>("bbtnField")->click();
    QCOMPARE(ui.prompts().lastText(), QString("该操作将初始化[全部数据表]表的字段信息,是否执行？"));
    QCOMPARE(t.count("rb_field"), 0);
    // Accepting runs generation over every table in rb_table and then reports completion.
    ui.prompts().answers = {true};
    w.findChild<QPushButton*>("bbtnField")->click();
    QCOMPARE(ui.prompts().lastText(), QString("表字段的初始化已完成"));
    QCOMPARE(t.count("rb_field"), 5); // Area: 2 columns, Good_type: 3
    // The grid reloads after generation and shows all five rows under the all-tables entry.
    QCOMPARE(w.findChild<QTableView*>("dbgField")->model()->rowCount(), 5);
}

QTEST_MAIN(TestDictionary)
#include "tst_dictionary.moc"
