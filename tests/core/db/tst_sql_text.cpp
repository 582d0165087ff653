/*
 * Table-driven tests for the text helpers. Some take pieces out of SQL text: the table after FROM,
 * the FROM and WHERE clauses, and the qualifier in front of a column. Others take one item from a
 * "|" list, look up a field's caption and aggregate, or decide what a typed key becomes in an edit
 * box. Each pair works the same way: the _data slot adds rows, and the test slot fetches them and
 * compares the result of a single call. The key filters return a null QChar for a refused key,
 * which the tests turn into an empty string so it can sit in a row.
 */
#include <QtTest>

#include "core/db/sql_text.h"
#include "core/text/key_filters.h"

using namespace freight;

class TestSqlText : public QObject {
    Q_OBJECT
private slots:
    void tableFromSql_data();
    void tableFromSql();
    void clauses_data();
    void clauses();
    void columnQualifier_data();
    void columnQualifier();
    void listItem_data();
    void listItem();
    void fieldLookups();
    void keyToNumber_data();
    void keyToNumber();
    void keyToSet_data();
    void keyToSet();
};

// Rows expect the word after the first "from", with the letter case of the name kept. When no
// blank follows that word, its last character is dropped. A statement without "from" gives an
// empty string.
void TestSqlText::tableFromSql_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::newRow("with line break") << "select * from client\n"
                                     << "client";
    QTest::newRow("with where") << "select * from O_Trans_order where status<>'已处理'\n"
                                << "O_Trans_order";
    QTest::newRow("upper-case keyword, case of name kept") << "SELECT * FROM Stage\r\n"
                                                           << "Stage";
    // The word after "from" is taken as it stands, so a subquery gives "(select" and not a table
    // name.
    QTest::newRow("closing bracket") << "select count(*) from (select * from area)\n"
                                     << "(select";
    QTest::newRow("no from") << "update x set a=1\n"
                             << "";
    // the last character is always cut, as the callers' text ends with a line break
    QTest::newRow("no line break") << "select * from area"
                                   << "are";
}

void TestSqlText::tableFromSql() {
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QCOMPARE(GetTableFromSQL(sql), table);
}

// Both clauses come back upper-cased, and blanks right after the keyword are skipped. FROM ends
// where WHERE starts and WHERE ends where ORDER starts, each keeping the blank before that keyword
// ("T ", "A=1 "). Trailing blanks at the end of the statement are not kept ("X=Y").
void TestSqlText::clauses_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("where");
    QTest::newRow("no where") << "select * from client"
                              << "CLIENT"
                              << "";
    QTest::newRow("where and order") << "select * from t where a=1 order by b"
                                     << "T "
                                     << "A=1 ";
    QTest::newRow("blanks after keywords") << "  select * from   t1,t2 where    x=y  "
                                           << "T1,T2 "
                                           << "X=Y";
    QTest::newRow("no from") << "select 1"
                             << ""
                             << "";
}

void TestSqlText::clauses() {
    QFETCH(QString, sql);
    QFETCH(QString, from);
    QFETCH(QString, where);
    QCOMPARE(GetFromClause(sql), from);
    QCOMPARE(GetWhereClause(sql), where);
}

// The qualifier is the name before the dot in front of the column, upper-cased. It is found after
// a blank, a comma or a bracket. For the first row, "move_order.*" does not match move_id, so the
// first "move_order.move_id" gives MOVE_ORDER. A bare column gives an empty string.
void TestSqlText::columnQualifier_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("qualifier");
    QTest::newRow("table")
        << "select move_order.* from move_order,Move_ticket where (move_order.move_id = "
           "Move_ticket.move_id)"
        << "move_id"
        << "MOVE_ORDER";
    QTest::newRow("after comma") << "select a.x,b.y from a,b"
                                 << "y"
                                 << "B";
    QTest::newRow("after bracket") << "select sum(t.amount) from t"
                                   << "amount"
                                   << "T";
    QTest::newRow("absent") << "select x from t"
                            << "x"
                            << "";
}

void TestSqlText::columnQualifier() {
    QFETCH(QString, sql);
    QFETCH(QString, column);
    QFETCH(QString, qualifier);
    QCOMPARE(GetColumnQualifier(sql, column), qualifier);
}

// The index counts from zero, and empty pieces count as items: "|a||b" splits into "", "a", "",
// "b", so item 2 is "". An index past the end gives "". A trailing separator adds no item that
// could be reached.
void TestSqlText::listItem_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("item");
    QTest::newRow("a|b|c 1") << "a|b|c" << 1 << "b";
    QTest::newRow("x|y 2") << "x|y" << 2 << "";
    QTest::newRow("x|y| 1") << "x|y|" << 1 << "y";
    QTest::newRow("first") << "x|y" << 0 << "x";
    QTest::newRow("empty pieces") << "|a||b" << 2 << "";
    QTest::newRow("empty list") << "" << 0 << "";
    QTest::newRow("layout flags") << "是|否|" << 1 << "否";
}

void TestSqlText::listItem() {
    QFETCH(QString, list);
    QFETCH(int, n);
    QFETCH(QString, item);
    QCOMPARE(GetListItem("|", list, n), item);
}

// " send_name " comes back trimmed and upper-cased, and Tatl_fund has no aggregate.
void TestSqlText::fieldLookups() {
    QCOMPARE(LookupFieldCaption("  send_name "), QString("SEND_NAME"));
    QVERIFY(LookupFieldAggregate("Tatl_fund").isEmpty());
}

// With the limits passed in the test below, six integer digits fill the integer part, so a seventh
// digit comes back as a point. After a point, digits pass freely. A point is refused on empty text
// or when the text already holds one. A comma and a backspace pass, and a letter is refused.
void TestSqlText::keyToNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result"); // empty: refused
    QTest::newRow("integer part full turns 7 into a point") << "123456"
                                                            << "7"
                                                            << ".";
    QTest::newRow("digit passes") << "12345"
                                  << "6"
                                  << "6";
    QTest::newRow("point on empty refused") << ""
                                            << "."
                                            << "";
    QTest::newRow("second point refused") << "1.5"
                                          << "."
                                          << "";
    QTest::newRow("point passes") << "12"
                                  << "."
                                  << ".";
    QTest::newRow("comma passes") << "1"
                                  << ","
                                  << ",";
    QTest::newRow("letter refused") << "1"
                                    << "a"
                                    << "";
    QTest::newRow("backspace passes") << "123456"
                                      << "\b"
                                      << "\b";
    QTest::newRow("decimals free after point") << "123456.7"
                                               << "8"
                                               << "8";
}

void TestSqlText::keyToNumber() {
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    // A null QChar means the key was refused; it is compared as an empty string.
    const QChar out = FilterKeyToNumber(text, typed.at(0), 2, 8);
    QCOMPARE(out.isNull() ? QString() : QString(out), result);
}

// The allowed set is "0123456789X". A lower-case "x" passes and comes back as typed, so the match
// ignores case. A point is refused both first and after a digit because it is not in the set.
void TestSqlText::keyToSet_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("allowed") << ""
                             << "5"
                             << "5";
    QTest::newRow("case folded") << ""
                                 << "x"
                                 << "x";
    QTest::newRow("not allowed") << ""
                                 << "z"
                                 << "";
    QTest::newRow("point first refused") << ""
                                         << "."
                                         << "";
    QTest::newRow("point not in the set") << "1"
                                          << "."
                                          << "";
}

void TestSqlText::keyToSet() {
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    const QChar out = FilterKeyToSet(text, "0123456789X", typed.at(0));
    QCOMPARE(out.isNull() ? QString() : QString(out), result);
}

QTEST_GUILESS_MAIN(TestSqlText)
#include "tst_sql_text.moc"
