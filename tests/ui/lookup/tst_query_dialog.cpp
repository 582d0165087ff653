/*
 * Drives the query dialog directly, without a lookup edit in front of it. The Fixture opens the
 * demo goods through openResult, sets the title and column captions, then calls prepare; cases
 * that reopen a result repeat that order. Tests then set the condition controls by object name and
 * call AddCondition, or click buttons and keys as a user would. UiHarness records prompts,
 * answers, save paths and printed and opened files, which the checks read back from ui.prompts().
 * Larger cases insert thousands of rows to check paging, sorting, totals, printing and export,
 * with pdftotext, pdfinfo and python3 with openpyxl reading the written files.
 */
#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/paged_list.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/session.h"
#include "ui/lookup/query_dialog.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// The demo goods in a query dialog, as a lookup hands them over.
struct Fixture {
    // A failed openResult stops the whole run with its error text through qFatal, since no case
    // can go on without the grid. The title and captions come after openResult and before prepare.
    Fixture() : t(false) {
        demo::seed(t.db());
        dialog = std::make_unique<Tfrm_find>(t.db(), t.session());
        dialog->setRowKey("Good_id");
        FindSql sql;
        sql.select = "select Good_id, Name, freight as weight, Storday, type from Good_info";
        QString err;
        if (!dialog->openResult(sql, {}, RowFilter(), &err))
            qFatal("%s", qPrintable(err));
        dialog->setWindowTitle("货品信息查询");
        dialog->setColumnCaptions("货品ID|货品名称|重量|保质期|类型");
        dialog->prepare();
    }
    // Finds a dialog child by object name; a misspelt name gives null, and the calling test would
    // crash on it.
    template <typename T> T* child(const char* name) { return dialog->findChild<T*>(name); }
    // Sets connective, field, operator and value in the order a user would, then adds the
    // condition; the connective defaults to 并且.
    void condition(const QString& field, const QString& op, const QString& value,
                   const QString& connective = "并且") {
        child<QComboBox>("x_ljf_ComboBox")->setCurrentText(connective);
        // a server reports column names in lower case; the captions follow them
        auto* fields = child<QComboBox>("x_xm_ComboBox");
        // MatchFixedString matches without regard to case, so callers may pass a caption or a
        // column name such as "Name". If nothing matches, findText gives -1 and the combo is
        // cleared instead of failing here.
        fields->setCurrentIndex(fields->findText(field, Qt::MatchFixedString));
        child<QComboBox>("x_ysf_ComboBox")->setCurrentText(op);
        child<QLineEdit>("x_tj_EDIT")->setText(value);
        dialog->AddCondition();
    }
    // Reads column c as display text from whatever model the grid shows, totals row included,
    // limited to the rows loaded so far.
    QStringList column(int c) {
        QStringList v;
        auto* m = child<QTableView>("dbg_Main")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            v << m->index(r, c).data().toString();
        return v;
    }
    // Destroyed in reverse order: the dialog first, then the database it uses, then the harness.
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<Tfrm_find> dialog;
};

} // namespace

class TestQueryDialog : public QObject {
    Q_OBJECT
private slots:
    void controlsAtOpening();
    void combinedExample();
    void singleReplacesPrevious();
    void emptyValueReappliesConditions();
    void removingFirstDropsConnective();
    void valuesAreValuesAndPatternsArePatterns_data();
    void valuesAreValuesAndPatternsArePatterns();
    void containsRefusedOnNumbers();
    void rejectedFilterKeepsConditions();
    void distinctValuesAndDatePicker();
    void sortingToggles();
    void sortedBigResultReadInPages();
    void sortingWithoutAnIndexWaitsForAFilter();
    void sortedByAnIndexedColumnScrollsByKey();
    void totalsRowAndConfirm();
    void bigResultReadAsNeeded();
    void cancelClearsConfirmation();
    void printsToPdf();
    void printsLongResultPageByPage();
    void excelExport();
    void excelRefusedOrFailed();
};

// Checks the state prepare leaves. The connective is 并且 and the seven operators appear in this
// order. The x_dx radio and chk_sele are checked, all ten demo goods are shown, captions are on
// the header, and column 1 is 90 pixels wide.
void TestQueryDialog::controlsAtOpening() {
    Fixture f;
    QCOMPARE(f.child<QComboBox>("x_ljf_ComboBox")->currentText(), QString("并且"));
    QStringList ops;
    for (int i = 0; i < f.child<QComboBox>("x_ysf_ComboBox")->count(); ++i)
        ops << f.child<QComboBox>("x_ysf_ComboBox")->itemText(i);
    QCOMPARE(ops, QStringList({"包含", ">", ">=", "<", "<=", "<>", "="}));
    // the first field is a number: "包含" gave way to ">="
    QCOMPARE(f.child<QComboBox>("x_xm_ComboBox")->currentText(), QString("货品ID"));
    QCOMPARE(f.child<QComboBox>("x_ysf_ComboBox")->currentText(), QString(">="));
    QVERIFY(f.child<QRadioButton>("x_dx")->isChecked());
    QVERIFY(f.child<QCheckBox>("chk_sele")->isChecked());
    QCOMPARE(f.dialog->resultRowCount(), 10);
    QCOMPARE(f.child<QTableView>("dbg_Main")->model()->headerData(1, Qt::Horizontal).toString(),
             QString("货品名称"));
    QCOMPARE(f.child<QTableView>("dbg_Main")->columnWidth(1), 90);
}

// With x_zh checked, conditions accumulate instead of replacing each other. The condition text
// keeps caption, operator and value, wrapping 包含 values in % and upper-casing them. The filter
// text uses column names, LIKE and AND.
void TestQueryDialog::combinedExample() {
    Fixture f;
    f.child<QRadioButton>("x_zh")->setChecked(true);
    f.condition("货品名称", "包含", "abc");
    f.condition("重量", ">=", "10");
    QCOMPARE(f.dialog->conditionTexts(), QStringList({"货品名称包含%ABC%", "并且重量>=10"}));
    QCOMPARE(f.dialog->currentFilterText(), QString("NAME  LIKE  '%ABC%'  AND  WEIGHT  >=  10"));
    QCOMPARE(f.dialog->resultRowCount(), 0); // no goods is called abc
    // the same with a name that exists
    f.dialog->RemoveCondition();
    f.dialog->RemoveCondition();
    f.condition("货品名称", "包含", "电");
    f.condition("重量", ">=", "10");
    QCOMPARE(f.column(1), QStringList({"液晶电视"})); // 笔记本电脑 weighs 2.5
    // 或 joins the third condition with OR, so 水泥 is added to the earlier match.
    f.condition("货品名称", "=", "水泥", "或");
    QCOMPARE(f.column(1), QStringList({"液晶电视", "水泥"}));
}

// In the default mode each AddCondition replaces the list: the type filter's three rows give way
// to the four goods under 10.
void TestQueryDialog::singleReplacesPrevious() {
    Fixture f;
    f.condition("类型", "=", "易碎品");
    QCOMPARE(f.dialog->resultRowCount(), 3);
    f.condition("重量", "<", "10");
    QCOMPARE(f.dialog->conditionTexts(), QStringList({"重量<10"}));
    QCOMPARE(f.dialog->resultRowCount(), 4);
}

// A value of only spaces adds no condition. The list ends up empty and the filter is applied again
// over all ten goods.
void TestQueryDialog::emptyValueReappliesConditions() {
    Fixture f;
    f.condition("类型", "=", "易碎品");
    QCOMPARE(f.dialog->resultRowCount(), 3);
    f.condition("类型", "=", "  ");
    QVERIFY(f.dialog->conditionTexts().isEmpty());
    QCOMPARE(f.dialog->resultRowCount(), 10);
}

// Removing the first condition strips the connective from the one that becomes first. filterTexts
// keeps the raw lower-case text with its spaces, while currentFilterText upper-cases and trims it.
void TestQueryDialog::removingFirstDropsConnective() {
    Fixture f;
    f.child<QRadioButton>("x_zh")->setChecked(true);
    f.condition("类型", "=", "易碎品");
    f.condition("重量", ">", "20", "或");
    f.dialog->resize(1000, 640);
    f.dialog->show();
    test::saveShot(f.dialog.get(), "query-dialog");
    QCOMPARE(f.dialog->conditionTexts(), QStringList({"类型=易碎品", "或重量>20"}));
    const int both = f.dialog->resultRowCount();
    // RemoveCondition takes the list's current row, set here to the first.
    f.child<QListWidget>("x_tj_ListBox")->setCurrentRow(0);
    f.dialog->RemoveCondition();
    QCOMPARE(f.dialog->conditionTexts(), QStringList({"重量>20"}));
    QCOMPARE(f.dialog->filterTexts(), QStringList({" weight  >  20"}));
    QCOMPARE(f.dialog->currentFilterText(), QString("WEIGHT  >  20"));
    QCOMPARE(f.column(1), QStringList({"液晶电视", "棉布", "柴油发动机", "瓷砖", "水泥"}));
    // More than five rows before the removal shows that the OR had widened the result.
    QVERIFY(both > 5);
}

// Each row inserts one good with the given name, then filters Name with op and value; rows lists
// the names expected in column 1.
void TestQueryDialog::valuesAreValuesAndPatternsArePatterns_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("rows");
    // The lower-case value still finds the mixed-case name, so "=" here ignores case, and the
    // quotes are taken as text.
    QTest::newRow("quote in equals") << "O'BRIEN's tea"
                                     << "="
                                     << "o'brien's tea" << QStringList({"O'BRIEN's tea"});
    QTest::newRow("quote in contains") << "O'BRIEN's tea"
                                       << "包含"
                                       << "'s t" << QStringList({"O'BRIEN's tea"});
    // 包含 takes a pattern: a typed % or _ is a wildcard, the value is still bound
    QTest::newRow("percent is a wildcard") << "100%纯棉"
                                           << "包含"
                                           << "1%棉" << QStringList({"100%纯棉"});
    QTest::newRow("leading percent kept as typed") << "100%纯棉"
                                                   << "包含"
                                                   << "%纯" << QStringList();
    QTest::newRow("underscore is one character") << "a-b"
                                                 << "包含"
                                                 << "a_b" << QStringList({"a-b"});
    QTest::newRow("backslash is itself") << "a\\b"
                                         << "包含"
                                         << "\\" << QStringList({"a\\b"});
    // The whole string is bound as one value, so no good is named that and nothing matches.
    QTest::newRow("injection stays a value") << "x"
                                             << "="
                                             << "x' OR '1'='1" << QStringList();
}

// The Fixture opened its result before this insert, so openResult and prepare run again to include
// the new good. No prompt may appear for any of these values.
void TestQueryDialog::valuesAreValuesAndPatternsArePatterns() {
    QFETCH(QString, name);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QStringList, rows);
    Fixture f;
    f.t.db().exec(
        "INSERT INTO Good_info (Good_id, Name, freight, type) VALUES (99, ?, 1, '普通货物')",
        {name});
    f.dialog->openResult(
        [] {
            FindSql s;
            s.select = "select Good_id, Name, freight as weight, Storday, type from Good_info";
            return s;
        }(),
        {}, RowFilter(), nullptr);
    f.dialog->prepare();
    f.condition("Name", op, value);
    QCOMPARE(f.column(1), rows);
    QVERIFY(f.ui.prompts().prompts.isEmpty());
}

// Picking the numeric 重量 switches the operator to >= at once. The signal blocker puts 包含 back
// without that handler running, so AddCondition's own check is reached. It refuses with a titled
// prompt, restores >= and adds nothing.
void TestQueryDialog::containsRefusedOnNumbers() {
    Fixture f;
    f.child<QComboBox>("x_xm_ComboBox")->setCurrentText("重量");
    QCOMPARE(f.child<QComboBox>("x_ysf_ComboBox")->currentText(),
             QString(">=")); // switched already
    {
        // the check in the add itself, for an operator set without the change handling
        const QSignalBlocker block(f.child<QComboBox>("x_ysf_ComboBox"));
        f.child<QComboBox>("x_ysf_ComboBox")->setCurrentIndex(0); // 包含
    }
    f.child<QLineEdit>("x_tj_EDIT")->setText("2");
    QVERIFY(!f.dialog->AddCondition());
    QCOMPARE(f.ui.prompts().texts(), QStringList({"数值和日期不能用包含"}));
    QCOMPARE(f.ui.prompts().prompts.first().title, QString("数据合法性检查"));
    QCOMPARE(f.child<QComboBox>("x_ysf_ComboBox")->currentText(), QString(">="));
    QVERIFY(f.dialog->conditionTexts().isEmpty());
}

// A text value against a numeric column: the condition stays in the list upper-cased, a prompt
// reports the syntax error, and the rows stay at ten.
void TestQueryDialog::rejectedFilterKeepsConditions() {
    Fixture f;
    f.condition("重量", ">", "abc");
    QCOMPARE(f.ui.prompts().texts(),
             QStringList({"语法错误，请检查字段类型/运算符/条件，是否匹配或日期格式是否正确"}));
    QCOMPARE(f.ui.prompts().prompts.first().title, QString("查询模板"));
    QCOMPARE(f.dialog->conditionTexts(), QStringList({"重量>ABC"}));
    QCOMPARE(f.dialog->resultRowCount(), 10); // the rows stay as they were
}

// Three orders, two of them from the same sender. The value combo lists each sender once, and the
// date picker cal_tj is shown only while a date field is selected. Picking a date writes it into
// the value edit as yyyy-MM-dd.
void TestQueryDialog::distinctValuesAndDatePicker() {
    UiHarness ui;
    TestDatabase t;
    Database& db = t.db();
    for (int i = 1; i <= 3; ++i)
        db.exec("INSERT INTO O_Trans_order (Otrans_id, Send_name, Is_date, status) VALUES (?, ?, "
                "?, '未处理')",
                {i, i == 3 ? "李四" : "张三",
                 db.dateValue(QDateTime(QDate(2026, 3, i), QTime(10, 0)))});
    Tfrm_find d(db, t.session());
    FindSql s;
    s.select = "select Otrans_id, Send_name, Is_date from O_Trans_order";
    QVERIFY(d.openResult(s, {}, RowFilter(), nullptr));
    d.prepare();
    auto* field = d.findChild<QComboBox*>("x_xm_ComboBox");
    auto* values = d.findChild<QComboBox*>("cbo_tj");
    field->setCurrentIndex(field->findText("Send_name", Qt::MatchFixedString));
    QCOMPARE(values->count(), 2); // distinct
    QVERIFY(d.findChild<QDateEdit*>("cal_tj")->isHidden());
    field->setCurrentIndex(field->findText("Is_date", Qt::MatchFixedString));
    QVERIFY(!d.findChild<QDateEdit*>("cal_tj")->isHidden());
    d.findChild<QDateEdit*>("cal_tj")->setDate(QDate(2026, 3, 2));
    QCOMPARE(d.findChild<QLineEdit*>("x_tj_EDIT")->text(), QString("2026-03-02"));
    d.findChild<QComboBox*>("x_ysf_ComboBox")->setCurrentText(">=");
    d.AddCondition();
    QCOMPARE(d.resultRowCount(), 2); // the 2nd and the 3rd, both after midnight of the 2nd
}

namespace {
// A click on a column's title, as the user makes it.
void clickTitle(QTableView* grid, int column) {
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
}

// 20,020 waiting notes: twenty days of 1,001 notes each (numbered so that the days mix in
// number order), consignees in runs of thirteen names, every seventh without one. More than
// a click may sort without an index.
void addManyNotes(TestDatabase& t) {
    // One transaction wraps twenty inserts, each generating i = 1..1001 with a recursive CTE. The
    // key i*20+d gives day d every key with remainder d, so day 0 holds 20, 40 … 20020 and the
    // days interleave by key. Each day's date is May 1 plus (d*7)%20 days; 7 and 20 share no
    // factor, so the twenty dates are distinct and out of order (d=3 gets day 21%20=1).
    QVERIFY(t.db().begin());
    for (int d = 0; d < 20; ++d) {
        QString error;
        QVERIFY2(
            t.db().exec(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                    "INSERT INTO O_Trans_order (Otrans_id, Is_date, Rece_name, status) "
                    "SELECT i * 20 + %1, ?, CASE WHEN i % 7 = 0 THEN NULL ELSE "
                    "'收货人' || CAST(i % 13 AS VARCHAR(4)) END, '未处理' FROM n")
                    .arg(d),
                {1001,
                 t.db().dateValue(QDateTime(QDate(2024, 5, 1).addDays((d * 7) % 20), QTime(8, 0)))},
                &error),
            qPrintable(error));
    }
    QVERIFY(t.db().commit());
}

// The notes' numbers in the grid, every row, read as the grid reads them.
QList<int> shownNumbers(QTableView* grid) {
    QList<int> out;
    QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data().toInt();
    return out;
}

// Reads the first column of each row the database returns for sql and binds, giving the order to
// compare the grid against.
QList<int> numbersIn(Database& db, const QString& sql, const QVariantList& binds = {}) {
    QList<int> out;
    QSqlQuery q = db.select(sql, binds);
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

// The grid shows a proxy over the paged model; qobject_cast gives null if either layer has another
// type, and the caller would crash on it.
PagedListModel* pagedUnder(QTableView* grid) {
    return qobject_cast<PagedListModel*>(
        qobject_cast<QAbstractProxyModel*>(grid->model())->sourceModel());
}

// A note lookup as 托运单处理's 查询 makes it.
std::unique_ptr<Tfrm_find> noteLookup(Database& db, UiSession& session) {
    auto d = std::make_unique<Tfrm_find>(db, session);
    d->setRowKey("Otrans_id");
    FindSql sql;
    sql.select = "select Otrans_id, Is_date, Rece_name, status ";
    sql.from = "from O_Trans_order ";
    sql.where = "where status='未处理'";
    if (!d->openResult(sql, {}, RowFilter(), nullptr))
        qFatal("the lookup did not open");
    d->setColumnCaptions("运输单号|日期|收货人|状态");
    d->prepare();
    d->show();
    return d;
}
} // namespace

// Each click on the first title flips the order, so three clicks give ascending, descending,
// ascending. A fourth leaves it descending, and a new dialog on the same session opens with
// Good_id 10 first, so the sort is kept in the session.
void TestQueryDialog::sortingToggles() {
    Fixture f;
    f.dialog->show();
    auto* grid = f.child<QTableView>("dbg_Main");
    const QStringList ascending = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    clickTitle(grid, 0);
    QCOMPARE(f.column(0), ascending);
    clickTitle(grid, 0);
    QCOMPARE(f.column(0), descending);
    clickTitle(grid, 0);
    QCOMPARE(f.column(0), ascending);
    // the sort carries over to the next lookup
    clickTitle(grid, 0);
    Tfrm_find next(f.t.db(), f.t.session());
    FindSql sql;
    sql.select = "select Good_id, Name from Good_info";
    QVERIFY(next.openResult(sql, {}, RowFilter(), nullptr));
    QCOMPARE(next.currentRowValues().value(0).toInt(), 10);
}

// 1500 goods take their type from i%5, where the empty entry is stored as NULL: i=1 gets none and
// i=5 gets 易碎品. Runs of each type span several pages, and 普通 appears twice in the cycle. The first
// click on column 1 sorts ascending and the second descending. Each time only a page is read at
// first, then fetchMore loads the rest, and the rows must equal the same list sorted by type then
// Good_id in that direction, with NULL types last either way.
void TestQueryDialog::sortedBigResultReadInPages() {
    UiHarness ui;
    TestDatabase t;
    // types in runs that cross the pages, and goods without a type
    const QStringList types = {"易碎品", "", "普通", "危险品", "普通"};
    QVERIFY(t.db().begin());
    for (int i = 1; i <= 1500; ++i) {
        const QString type = types[i % types.size()];
        QVERIFY(
            t.db().exec("INSERT INTO Good_info (Good_id, Name, type) VALUES (?, ?, ?)",
                        {i, QString("货%1").arg(i), type.isEmpty() ? QVariant() : QVariant(type)}));
    }
    QVERIFY(t.db().commit());
    Tfrm_find d(t.db(), t.session());
    d.setRowKey("Good_id");
    FindSql sql;
    sql.select = "select Good_id, type, Name from Good_info";
    QVERIFY(d.openResult(sql, {}, RowFilter(), nullptr));
    d.prepare();
    d.show();
    auto* grid = d.findChild<QTableView*>("dbg_Main");
    for (bool descending : {false, true}) {
        clickTitle(grid, 1);
        auto* m = grid->model();
        QVERIFY2(m->rowCount() < 1500, "one page to show, not the whole result");
        while (m->canFetchMore({}))
            m->fetchMore({});
        QCOMPARE(m->rowCount(), 1500);
        // the typed goods by type, each type's in number order, then the untyped
        QList<QPair<QString, int>> seen;
        for (int r = 0; r < 1500; ++r)
            seen << qMakePair(m->index(r, 1).data().toString(), m->index(r, 0).data().toInt());
        QList<QPair<QString, int>> expected = seen;
        std::sort(expected.begin(), expected.end(), [descending](const auto& a, const auto& b) {
            if (a.first.isEmpty() != b.first.isEmpty())
                return b.first.isEmpty();
            if (a.first != b.first)
                return descending ? a.first > b.first : a.first < b.first;
            return descending ? a.second > b.second : a.second < b.second;
        });
        QCOMPARE(seen, expected);
        QCOMPARE(seen.last().first, QString());
    }
}

void TestQueryDialog::sortingWithoutAnIndexWaitsForAFilter() {
    UiHarness ui;
    TestDatabase t;
    addManyNotes(t);
    auto d = noteLookup(t.db(), t.session());
    auto* grid = d->findChild<QTableView*>("dbg_Main");
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    // no index gives the consignees' order: 20,020 rows would be sorted for every page
    clickTitle(grid, 2);
    QCOMPARE(
        ui.prompts().lastText(),
        QString("查询结果超过 20000 行。按“收货人”排序要先加条件，把结果缩小到 20000 行以内。"));
    // The refused sort leaves key order, whose smallest key is 20 (day 0, i=1); no sort is stored
    // in the session and no indicator is shown.
    QCOMPARE(grid->model()->index(0, 0).data().toInt(), 20); // still in number order
    QVERIFY(t.session().lookupSort().field.isEmpty());
    QVERIFY(!grid->horizontalHeader()->isSortIndicatorShown());
    // narrowed by a condition (运输单号 <= 6000: 5,981 notes), the same click sorts them
    d->findChild<QComboBox*>("x_xm_ComboBox")->setCurrentIndex(0);
    d->findChild<QComboBox*>("x_ysf_ComboBox")->setCurrentIndex(4); // <=
    auto* value = d->findChild<QLineEdit*>("x_tj_EDIT");
    value->clear();
    QTest::keyClicks(value, "6000");
    QTest::mouseClick(d->findChild<QPushButton*>("x_ok_Button"), Qt::LeftButton);
    // Counting prompts before the click: the same count afterwards shows the narrowed sort ran
    // without a refusal.
    const int prompts = int(ui.prompts().prompts.size());
    clickTitle(grid, 2);
    QCOMPARE(int(ui.prompts().prompts.size()), prompts);
    QVERIFY(t.session().lookupSort().field.compare("Rece_name", Qt::CaseInsensitive) == 0);
    // The order the grid must match: named consignees first and NULL ones last, with Otrans_id
    // breaking ties in the same direction. %1 takes "" or DESC.
    const QString sorted =
        "SELECT Otrans_id FROM O_Trans_order WHERE Otrans_id <= ? ORDER BY "
        "CASE WHEN Rece_name IS NULL THEN 1 ELSE 0 END, Rece_name %1, Otrans_id %1";
    QVERIFY(grid->model()->rowCount() < 5981); // a page, not the whole result
    // to the end and back: the consignees' order, the unnamed last, each row once
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(grid->model()->rowCount(), 5981);
    QCOMPARE(grid->currentIndex().row(), 5980);
    const QList<int> ascending = numbersIn(t.db(), sorted.arg(""), {6000});
    QCOMPARE(ascending.size(), 5981);
    // paged up from the end, across the pages read backwards: the rows on the screen are
    // those at their places in the whole order
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(grid, Qt::Key_PageUp);
    // After 40 PageUps the current row must be more than two pages from the end, so the rows
    // checked came from pages read backwards.
    const int current = grid->currentIndex().row();
    QVERIFY(current < 5980 - 2 * pagedUnder(grid)->pageSize());
    QCOMPARE(grid->model()->index(current, 0).data().toInt(), ascending.at(current));
    // Each row visible in the viewport, sampled one row height apart, must hold the number at its
    // place in the database's order.
    for (int y = 5; y < grid->viewport()->height(); y += grid->rowHeight(0)) {
        const QModelIndex shown = grid->indexAt(QPoint(5, y));
        if (shown.isValid())
            QCOMPARE(shown.data().toInt(), ascending.at(shown.row()));
    }
    QCOMPARE(shownNumbers(grid), ascending);
    // A second click on the same title sorts descending, and the list read through to the end must
    // equal the DESC query.
    clickTitle(grid, 2);
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(shownNumbers(grid), numbersIn(t.db(), sorted.arg("DESC"), {6000}));
}

void TestQueryDialog::sortedByAnIndexedColumnScrollsByKey() {
    UiHarness ui;
    TestDatabase t;
    addManyNotes(t);
    if (test::onServer()) {
        // 20,000 short rows are sorted faster than read by index; the server is asked what
        // it does with a table of the size where the index is what it chooses
        QVERIFY(t.db().exec("SET enable_seqscan = off"));
        QVERIFY(t.db().exec("SET enable_bitmapscan = off"));
    }
    auto d = noteLookup(t.db(), t.session());
    auto* grid = d->findChild<QTableView*>("dbg_Main");
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    // the dates' index gives their order: the whole result is sorted by date at once
    clickTitle(grid, 1);
    QVERIFY2(ui.prompts().prompts.isEmpty(), qPrintable(ui.prompts().lastText()));
    QVERIFY(grid->horizontalHeader()->isSortIndicatorShown());
    // The paged model under the proxy must hold less than the whole 20,020 after the sort.
    PagedListModel* m = pagedUnder(grid);
    QVERIFY(m->rowCount() < 20020);
    // scrolled a few pages down by the keyboard, each page continuing after the last row by
    // key, from the index, with no sort
    grid->setFocus();
    // Sixty PageDowns read more than one page. The statements for following pages, and after
    // Ctrl+End those for the page before row 20019, then go through queryPlan. Each plan must be
    // non-empty and contain no sort.
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(grid, Qt::Key_PageDown);
    QVERIFY(m->rowCount() > m->pageSize());
    QList<PageStatement> statements = m->nextPageStatements();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(m->rowCount(), 20020);
    statements += m->pageBeforeStatements(20019);
    for (const PageStatement& s : std::as_const(statements)) {
        const QStringList plan = queryPlan(t.db(), s);
        QVERIFY2(!plan.isEmpty() && !planSorts(plan), qPrintable(s.sql + "\n" + plan.join("\n")));
    }
    // every row once, in the dates' order and each day's in number order, read up from the end
    const QList<int> expected =
        numbersIn(t.db(), "SELECT Otrans_id FROM O_Trans_order ORDER BY Is_date, Otrans_id");
    QList<int> fromTheEnd;
    // Rows are read from 20019 down to 0 and prepended, so the list ends up in grid order while
    // reading from the end.
    for (int r = 20019; r >= 0; --r)
        fromTheEnd.prepend(grid->model()->index(r, 0).data().toInt());
    QCOMPARE(fromTheEnd, expected);
}

void TestQueryDialog::totalsRowAndConfirm() {
    Fixture f;
    // the fragile goods keep for different times, so a row left out or counted twice shows
    for (const auto& [id, days] : {std::pair{1, 7}, std::pair{5, 30}, std::pair{10, 400}})
        QVERIFY(f.t.db().exec("UPDATE Good_info SET Storday = ? WHERE Good_id = ?", {days, id}));
    f.condition("类型", "=", "易碎品");
    f.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.dialog.get()));
    auto* grid = f.child<QTableView>("dbg_Main");
    auto* sum = f.child<QCheckBox>("CheckBox_Sum");
    // The click lands 8 pixels in, on the box itself, at half its height.
    QTest::mouseClick(sum, Qt::LeftButton, {}, QPoint(8, sum->height() / 2));
    QVERIFY(sum->isChecked());
    QCOMPARE(grid->model()->rowCount(), 4);
    QCOMPARE(f.column(0).last(), QString("合计:3"));
    // Storday is an integer column: summed; the others blank, the decimal weight too
    QCOMPARE(f.column(3).last(), QString("437"));
    QCOMPARE(f.column(1).last(), QString(" "));
    QCOMPARE(f.column(2).last(), QString(" "));
    // the first 确定 only takes the totals row away
    QTest::mouseClick(f.child<QPushButton>("x_yesquit_button"), Qt::LeftButton);
    QVERIFY(!f.dialog->isConfirmed());
    QVERIFY(f.dialog->isVisible());
    QVERIFY(!sum->isChecked());
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(f.column(3), QStringList({"7", "30", "400"}));
    // the row chosen is the row handed over
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(1, 1)).center());
    QTest::mouseClick(f.child<QPushButton>("x_yesquit_button"), Qt::LeftButton);
    QVERIFY(f.dialog->isConfirmed());
    QCOMPARE(f.dialog->currentRowValues().value(1).toString(), QString("瓷砖"));
    QCOMPARE(f.dialog->currentRowValues().value(3).toInt(), 30);
}

void TestQueryDialog::bigResultReadAsNeeded() {
    UiHarness ui;
    TestDatabase t;
    // 1500 goods each with Storday 1, so the Storday total equals the row count.
    QVERIFY(t.db().begin());
    for (int i = 1; i <= 1500; ++i)
        QVERIFY(t.db().exec("INSERT INTO Good_info (Good_id, Name, Storday) VALUES (?, ?, 1)",
                            {i, QString("货%1").arg(i)}));
    QVERIFY(t.db().commit());
    Tfrm_find d(t.db(), t.session());
    d.setRowKey("Good_id");
    FindSql sql;
    sql.select = "select Good_id, Name, Storday from Good_info";
    QVERIFY(d.openResult(sql, {}, RowFilter(), nullptr));
    d.prepare();
    auto* grid = d.findChild<QTableView*>("dbg_Main");
    QVERIFY(grid->model()->rowCount() < 1500);
    // the list of values to pick from is kept short
    QCOMPARE(d.findChild<QComboBox*>("cbo_tj")->count(), 1000);
    // the totals row counts every row, and stays after the rows read as the grid scrolls
    d.findChild<QCheckBox*>("CheckBox_Sum")->setChecked(true);
    auto* m = grid->model();
    QCOMPARE(m->index(m->rowCount() - 1, 0).data().toString(), QString("合计:1500"));
    QCOMPARE(m->index(m->rowCount() - 1, 2).data().toString(), QString("1500"));
    while (m->canFetchMore({}))
        m->fetchMore({});
    QCOMPARE(m->rowCount(), 1501);
    QCOMPARE(m->index(1500, 0).data().toString(), QString("合计:1500"));
    QCOMPARE(m->index(1499, 0).data().toString(), QString("1500"));
}

// Escape on the grid clears a confirmation set beforehand.
void TestQueryDialog::cancelClearsConfirmation() {
    Fixture f;
    f.dialog->setConfirmed(true);
    QTest::keyClick(f.child<QTableView>("dbg_Main"), Qt::Key_Escape);
    QVERIFY(!f.dialog->isConfirmed());
}

void TestQueryDialog::printsToPdf() {
    Fixture f;
    // The session's person gives the printout its operator line.
    f.t.session().setPerson(Actor{0, "QUAY", "QUAY", Role::Admin, {}});
    f.condition("货品名称", "包含", "电视");
    QCOMPARE(f.dialog->conditionTexts().size(), 1);
    f.dialog->show();
    // Btn_Print writes a PDF that the harness records in printedFiles; its first four bytes must
    // be the %PDF signature.
    QTest::mouseClick(f.child<QPushButton>("Btn_Print"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().printedFiles.size(), 1);
    QFile pdf(f.ui.prompts().printedFiles.first());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(4) == "%PDF");
    QProcess text;
    // With "-", pdftotext writes the text to standard output; the 20-second limit keeps a stuck
    // tool from hanging the case.
    text.start("pdftotext", {pdf.fileName(), "-"});
    QVERIFY(text.waitForFinished(20000));
    // the extractor gives some CJK characters as compatibility forms: NFKC folds them back
    const QString out =
        QString::fromUtf8(text.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // the rows printed say what they are: the condition in force above them
    QVERIFY2(out.contains("查询条件:" + f.dialog->conditionTexts().first().normalized(
                                            QString::NormalizationForm_KC)),
             qPrintable(out));
    QVERIFY2(out.contains("货品信息查询") && out.contains("液晶电视") &&
                 out.contains("操作员:QUAY") &&
                 out.contains("输出日期" + QDate::currentDate().toString("yyyy-MM-dd")),
             qPrintable(out));
}

// 3000 extra goods push the printout past 20 pages. pdfinfo's "Pages:" line gives the count, and
// pdftotext -f with that number extracts from the last page to the end, which is the last page
// only.
void TestQueryDialog::printsLongResultPageByPage() {
    Fixture f;
    QVERIFY(f.t.db().begin());
    for (int i = 0; i < 3000; ++i)
        f.t.db().exec(
            "INSERT INTO Good_info (Good_id, Name, freight, type) VALUES (?, ?, 1, '普通货物')",
            {1000 + i, QString("样品%1").arg(i)});
    QVERIFY(f.t.db().commit());
    FindSql sql;
    sql.select = "select Good_id, Name, freight as weight, Storday, type from Good_info";
    QVERIFY(f.dialog->openResult(sql, {}, RowFilter(), nullptr));
    f.dialog->setColumnCaptions("货品ID|货品名称|重量|保质期|类型");
    f.dialog->prepare();
    f.dialog->show();
    QTest::mouseClick(f.child<QPushButton>("Btn_Print"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().printedFiles.size(), 1);
    // Setting FREIGHT_KEEP_OUTPUT to a folder copies the PDF there as query-print.pdf.
    if (const QString keep = qEnvironmentVariable("FREIGHT_KEEP_OUTPUT"); !keep.isEmpty())
        QFile::copy(f.ui.prompts().printedFiles.first(), QDir(keep).filePath("query-print.pdf"));
    QProcess info;
    info.start("pdfinfo", {f.ui.prompts().printedFiles.first()});
    QVERIFY(info.waitForFinished(20000));
    const QRegularExpressionMatch pages =
        QRegularExpression("Pages:\\s+(\\d+)")
            .match(QString::fromUtf8(info.readAllStandardOutput()));
    QVERIFY(pages.hasMatch() && pages.captured(1).toInt() > 20);
    QProcess text;
    text.start("pdftotext", {"-f", pages.captured(1), f.ui.prompts().printedFiles.first(), "-"});
    QVERIFY(text.waitForFinished(20000));
    const QString last =
        QString::fromUtf8(text.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // the last page repeats the column titles and holds the last row
    QVERIFY2(last.contains("货品名称") && last.contains("样品2999"), qPrintable(last.left(400)));
}

void TestQueryDialog::excelExport() {
    Fixture f;
    // answers {true} accepts the confirmation prompt, and savePath is what the save dialog hands
    // back.
    f.ui.prompts().answers = {true};
    const QString path = QDir(f.ui.filesDir()).filePath("goods.xlsx");
    f.ui.prompts().savePath = path;
    // a volume-like weight with three decimals, as stored
    f.t.db().exec("INSERT INTO Good_info (Good_id, Name, freight, Storday, type) VALUES (11, "
                  "'样品', 0.035, 3, '易碎品')");
    f.dialog->openResult(
        [] {
            FindSql s;
            s.select = "select Good_id, Name, freight as weight, Storday, type from Good_info";
            return s;
        }(),
        {}, RowFilter(), nullptr);
    f.dialog->setColumnCaptions("货品ID|货品名称|重量|保质期|类型");
    f.dialog->prepare();
    f.condition("类型", "=", "易碎品");
    // The export asks once with OK/Cancel, suggests an .xlsx name, and opens the saved file
    // through the harness.
    f.dialog->exportToExcel();
    QCOMPARE(f.ui.prompts().prompts.first().title, QString("输出报表"));
    QCOMPARE(f.ui.prompts().prompts.first().text, QString("向EXCEL输出吗"));
    QCOMPARE(f.ui.prompts().prompts.first().buttons, PromptButtons::OkCancel);
    QVERIFY(f.ui.prompts().suggestedSavePath.endsWith(".xlsx"));
    QCOMPARE(f.ui.prompts().openedFiles, QStringList({path}));
    QCOMPARE(f.ui.prompts().prompts.size(), 1);

    // read back by a real reader
    const char* script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
print("sheet", ws.title)
print("props", wb.properties.title)
t = ws.cell(1, 2)
print("title", t.value, t.font.sz, t.font.color.rgb)
for c in range(1, 6):
    h = ws.cell(2, c)
    print("header", c, h.value, h.font.sz, h.border.left.style, h.border.top.style)
for r in range(3, 8):
    print("row", r, "|".join(str(ws.cell(r, c).value) for c in range(1, 6)), ws.cell(r, 1).border.bottom.style, ws.cell(r, 2).font.sz)
for r in range(3, 7):
    print("types", r, type(ws.cell(r, 1).value).__name__, type(ws.cell(r, 3).value).__name__, type(ws.cell(r, 2).value).__name__)
)";
    // The script prints the sheet name, the workbook title, the title cell B1 with size and
    // colour, and the headers of row 2 with borders. It then prints data rows 3 to 7 and the value
    // types. Each check below searches that output for one line.
    QProcess py;
    py.start("/usr/bin/python3", {"-c", script, path});
    QVERIFY(py.waitForFinished(30000));
    const QString out = QString::fromUtf8(py.readAllStandardOutput());
    QVERIFY2(py.exitCode() == 0, qPrintable(py.readAllStandardError()));
    QVERIFY2(out.contains("sheet 货品信息查询"), qPrintable(out));
    QVERIFY2(out.contains("props 《畅驰3000》报表输出"), qPrintable(out));
    // five fields: the title stands in column 5 / 2 = 2
    QVERIFY2(out.contains("title 货品信息查询 28.0 FF0000FF"), qPrintable(out));
    QVERIFY2(out.contains("header 1 货品ID 12.0 thick thick"), qPrintable(out));
    QVERIFY2(out.contains("header 5 类型 12.0 thick thick"), qPrintable(out));
    QVERIFY2(out.contains("row 3 1|液晶电视|25|0|易碎品 medium 12.0"), qPrintable(out));
    QVERIFY2(out.contains("row 5 10|玻璃器皿|8|0|易碎品 medium"), qPrintable(out));
    QVERIFY2(out.contains("row 6 11|样品|0.035|3|易碎品 medium"),
             qPrintable(out)); // full precision
    // Row 7 lies past the four data rows, so every cell and its bottom border read as None.
    QVERIFY2(out.contains("row 7 None|None|None|None|None None"), qPrintable(out));
    // numbers are numbers, text is text
    QVERIFY2(out.contains("types 3 int int str") || out.contains("types 3 int float str"),
             qPrintable(out));
    QVERIFY2(out.contains("types 6 int float str"), qPrintable(out));

    // where no application opens the saved file, the window says where it is; no failure
    f.ui.prompts().prompts.clear();
    f.ui.prompts().answers = {true};
    f.ui.prompts().desktopOpensFiles = false;
    f.dialog->exportToExcel();
    // Two prompts now: the confirmation, then an information box giving where the file was saved.
    QCOMPARE(f.ui.prompts().prompts.size(), 2);
    QCOMPARE(f.ui.prompts().prompts.last().kind, PromptKind::Information);
    QVERIFY(f.ui.prompts().lastText().startsWith("报表已保存到 "));
}

// x_print_BitBtn starts the export. Answering no stops after the one prompt with nothing opened.
void TestQueryDialog::excelRefusedOrFailed() {
    Fixture f;
    f.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.dialog.get()));
    auto* excel = f.child<QPushButton>("x_print_BitBtn");
    f.ui.prompts().answers = {false};
    QTest::mouseClick(excel, Qt::LeftButton);
    QVERIFY(f.ui.prompts().openedFiles.isEmpty());
    QCOMPARE(f.ui.prompts().prompts.size(), 1);
    // a file that cannot be written: the reason the writer gives, naming the file
    f.ui.prompts().answers = {true};
    // Answering yes with a path in a missing folder adds two prompts: the confirmation and a
    // warning. The warning names the file and gives the writer's reason.
    f.ui.prompts().savePath = "/nonexistent-folder/x.xlsx";
    QTest::mouseClick(excel, Qt::LeftButton);
    QCOMPARE(f.ui.prompts().prompts.size(), 3);
    QCOMPARE(f.ui.prompts().prompts.last().kind, PromptKind::Warning);
    QCOMPARE(f.ui.prompts().prompts.last().title, QString("加栽EXCEl"));
    QVERIFY2(f.ui.prompts().lastText().startsWith("写入 /nonexistent-folder/x.xlsx 失败："),
             qPrintable(f.ui.prompts().lastText()));
    QVERIFY(!f.ui.prompts().lastText().contains("OLE"));
    QVERIFY(f.ui.prompts().openedFiles.isEmpty());
}

QTEST_MAIN(TestQueryDialog)
#include "tst_query_dialog.moc"
