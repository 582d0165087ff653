/*
 * Tests ResultQuery on a TestDatabase whose Good_info table each test fills with addGoods. The
 * base select is opened with the caller's binds and a RowFilter, and setConditions turns the typed
 * conditions into a filter whose values are bound. The tests then run the statements that list(),
 * distinct() and readTotals build and compare the rows they return. The free functions
 * conditionsFilter and parseTypedDate are checked on their own, and GridSortPara is checked for
 * how it turns clicks on column titles into a sort.
 */
#include <QSqlQuery>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/result_query.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

// QTest::addColumn and QFETCH can carry these types only once they are declared as metatypes.
Q_DECLARE_METATYPE(freight::ResultCondition)
Q_DECLARE_METATYPE(QList<freight::ResultCondition>)

namespace {

// Four goods, each column's values told apart: a name with a quote, one with a %, a weight
// with decimals, a shelf life per row and one row without a type.
void addGoods(Database& db) {
    // Row 4's type is NULL, so a "<>" condition on type skips that row, because a comparison with
    // NULL is never true.
    const QList<QVariantList> rows = {
        {1, "液晶电视", 25, 7, "易碎品"},
        {2, "O'Brien's tea", 1.5, 30, "普通"},
        {3, "100%纯棉", 3.25, 400, "普通"},
        {4, "a-b", 12, 0, QVariant()},
    };
    for (const QVariantList& r : rows)
        QVERIFY(db.exec(
            "INSERT INTO Good_info (Good_id, Name, freight, Storday, type) VALUES (?, ?, ?, ?, ?)",
            r));
}

FindSql goodsSql() {
    FindSql s;
    // The conditions below name this column by its alias, "weight", and never by the table's own
    // column name.
    s.select = "select Good_id, Name, freight as weight, Storday, type from Good_info";
    return s;
}

QList<int> idsOf(Database& db, const PageStatement& s) {
    QList<int> ids;
    QString error;
    // ORDER BY 1 sorts by the first selected column, Good_id, so the expected id lists are
    // ascending whatever order the statement itself uses.
    QSqlQuery q = db.select(s.sql + " ORDER BY 1", s.binds, &error);
    while (q.next())
        ids << q.value(0).toInt();
    // A failing statement only logs a warning here, so the test then fails on the comparison of
    // the id lists, with the engine's message above it.
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return ids;
}

// Fields named as a server reports them, in lower case (the embedded engine takes any case).
ResultCondition cond(const QString& field, const QString& op, const QString& value, ColumnKind kind,
                     const QString& connective = {}) {
    // The fields are brace-initialised in this order: connective, field, operator, value, kind.
    return ResultCondition{connective, field, op, value, kind};
}

} // namespace

class TestResultQuery : public QObject {
    Q_OBJECT
private slots:
    void conditionsFindRows_data();
    void conditionsFindRows();
    void valuesThatDoNotFitAreRefused_data();
    void valuesThatDoNotFitAreRefused();
    void callerFilterGivesWayToConditions();
    void totalsCountAndSumTheFilteredRows();
    void distinctValuesOfTheWholeQuery();
    void dateConditions();
    void typedDates_data();
    void typedDates();
    void clicksOnTitlesSort();
};

void TestResultQuery::conditionsFindRows_data() {
    QTest::addColumn<QList<ResultCondition>>("conditions");
    QTest::addColumn<QList<int>>("ids");
    const auto T = ColumnKind::Text, I = ColumnKind::Integer, F = ColumnKind::Float;
    QTest::newRow("none: every row") << QList<ResultCondition>{} << QList<int>{1, 2, 3, 4};
    QTest::newRow("text equals, any case")
        << QList<ResultCondition>{cond("name", "=", "o'brien's TEA", T)} << QList<int>{2};
    QTest::newRow("quote in contains")
        << QList<ResultCondition>{cond("name", "LIKE", "'s t", T)} << QList<int>{2};
    QTest::newRow("contains a Chinese word")
        << QList<ResultCondition>{cond("name", "LIKE", "电视", T)} << QList<int>{1};
    QTest::newRow("typed % is a wildcard")
        << QList<ResultCondition>{cond("name", "LIKE", "1%棉", T)} << QList<int>{3};
    QTest::newRow("typed _ is one character")
        << QList<ResultCondition>{cond("name", "LIKE", "a_b", T)} << QList<int>{4};
    QTest::newRow("injection stays a value")
        << QList<ResultCondition>{cond("name", "=", "x' OR '1'='1", T)} << QList<int>{};
    QTest::newRow("text not equal leaves the empty out")
        << QList<ResultCondition>{cond("type", "<>", "普通", T)} << QList<int>{1};
    QTest::newRow("whole number") << QList<ResultCondition>{cond("storday", ">=", "30", I)}
                                  << QList<int>{2, 3};
    QTest::newRow("decimal below")
        << QList<ResultCondition>{cond("weight", "<", "5", F)} << QList<int>{2, 3};
    QTest::newRow("decimal equals")
        << QList<ResultCondition>{cond("weight", "=", "3.25", F)} << QList<int>{3};
    // The storday values are 7, 30, 400 and 0. Compared as text, none of them is greater than "8",
    // because '3' and '4' sort before '8'. Compared as numbers, 30 and 400 are, which gives rows
    // {2, 3}.
    QTest::newRow("number compared as a number, not as text")
        << QList<ResultCondition>{cond("storday", ">", "8", I)} << QList<int>{2, 3};
    QTest::newRow("and") << QList<ResultCondition>{cond("type", "=", "普通", T),
                                                   cond("storday", ">", "100", I, "AND")}
                         << QList<int>{3};
    // (type 普通 AND storday > 100) selects row 3, and OR good_id = 1 adds row 1, so the result is
    // {1, 3}.
    QTest::newRow("and, then or") << QList<ResultCondition>{cond("type", "=", "普通", T),
                                                            cond("storday", ">", "100", I, "AND"),
                                                            cond("good_id", "=", "1", I, "OR")}
                                  << QList<int>{1, 3};
    // The leading "OR" is dropped, which leaves good_id <= 2 AND storday < 10. Of rows 1 and 2,
    // only row 1 (storday 7) passes.
    QTest::newRow("the first one's connective joins nothing")
        << QList<ResultCondition>{cond("good_id", "<=", "2", I, "OR"),
                                  cond("storday", "<", "10", I, "AND")}
        << QList<int>{1};
}

void TestResultQuery::conditionsFindRows() {
    QFETCH(QList<ResultCondition>, conditions);
    QFETCH(QList<int>, ids);
    TestDatabase t;
    addGoods(t.db());
    ResultQuery q;
    q.open(goodsSql(), {}, RowFilter());
    QVERIFY(q.setConditions(t.db(), conditions));
    QCOMPARE(idsOf(t.db(), q.list()), ids);
    // no typed value is ever part of the statement
    for (const ResultCondition& c : conditions)
        QVERIFY(!q.list().sql.contains(c.value));
}

void TestResultQuery::valuesThatDoNotFitAreRefused_data() {
    QTest::addColumn<ResultCondition>("condition");
    QTest::newRow("a number that is none") << cond("storday", ">", "abc", ColumnKind::Integer);
    QTest::newRow("contains on a number") << cond("weight", "LIKE", "2", ColumnKind::Float);
    QTest::newRow("contains on a date") << cond("is_date", "LIKE", "2026", ColumnKind::DateTime);
    QTest::newRow("a date that is none")
        << cond("is_date", ">=", "2026-13-40", ColumnKind::DateTime);
    QTest::newRow("an operator of no condition")
        << cond("name", "= 1 OR 1 =", "x", ColumnKind::Text);
}

void TestResultQuery::valuesThatDoNotFitAreRefused() {
    QFETCH(ResultCondition, condition);
    TestDatabase t;
    addGoods(t.db());
    QVERIFY(!conditionsFilter(t.db(), {condition}));
    // the query keeps the conditions it had
    ResultQuery q;
    q.open(goodsSql(), {}, RowFilter());
    // The query now returns ids {1, 2}.
    QVERIFY(q.setConditions(t.db(), {cond("good_id", "<", "3", ColumnKind::Integer)}));
    // The whole list is refused, its valid first condition included, so the earlier filter stays
    // and the query never returns {2}.
    QVERIFY(!q.setConditions(t.db(), {cond("good_id", ">", "1", ColumnKind::Integer), condition}));
    QCOMPARE(idsOf(t.db(), q.list()), QList<int>({1, 2}));
}

void TestResultQuery::callerFilterGivesWayToConditions() {
    TestDatabase t;
    addGoods(t.db());
    ResultQuery q;
    q.open(goodsSql(), {}, RowFilter{"Good_id <> ?", {2}});
    QCOMPARE(idsOf(t.db(), q.list()), QList<int>({1, 3, 4}));
    // refused conditions leave the caller's filter in force
    QVERIFY(!q.setConditions(t.db(), {cond("storday", ">", "x", ColumnKind::Integer)}));
    QCOMPARE(idsOf(t.db(), q.list()), QList<int>({1, 3, 4}));
    // The conditions replace the caller's Good_id <> 2 filter, so row 2 comes back and row 3
    // (storday 400) drops out.
    QVERIFY(q.setConditions(t.db(), {cond("storday", "<", "100", ColumnKind::Integer)}));
    QCOMPARE(idsOf(t.db(), q.list()), QList<int>({1, 2, 4}));
    // An empty condition list does not bring back the caller's filter: all four rows are returned.
    QVERIFY(q.setConditions(t.db(), {}));
    QCOMPARE(idsOf(t.db(), q.list()), QList<int>({1, 2, 3, 4}));
}

void TestResultQuery::totalsCountAndSumTheFilteredRows() {
    TestDatabase t;
    addGoods(t.db());
    // the caller's own values come first in the statement, the conditions' after them
    FindSql sql = goodsSql();
    sql.where = "where Good_id <> ?";
    ResultQuery q;
    // The caller's bind, 1, is used first and the condition's value after it. Rows 2 and 3 remain,
    // so storday sums to 30 + 400 = 430 and good_id to 2 + 3 = 5.
    q.open(sql, {1}, RowFilter());
    QVERIFY(q.setConditions(t.db(), {cond("type", "=", "普通", ColumnKind::Text)}));
    const std::optional<ResultTotals> totals = readTotals(t.db(), q, {"storday", "good_id"});
    QVERIFY(totals);
    QCOMPARE(totals->rows, 2);
    QCOMPARE(totals->sums.size(), 2);
    QCOMPARE(totals->sums.at(0).toLongLong(), 430);
    QCOMPARE(totals->sums.at(1).toLongLong(), 5);
}

void TestResultQuery::distinctValuesOfTheWholeQuery() {
    TestDatabase t;
    addGoods(t.db());
    ResultQuery q;
    q.open(goodsSql(), {}, RowFilter());
    // the values to pick from do not follow the conditions: a second condition may want others
    QVERIFY(q.setConditions(t.db(), {cond("type", "=", "易碎品", ColumnKind::Text)}));
    auto values = [&t](const PageStatement& s) {
        QStringList v;
        QSqlQuery r = t.db().select(s.sql, s.binds);
        while (r.next())
            v << (r.value(0).isNull() ? QString("(null)") : r.value(0).toString());
        v.sort();
        return v;
    };
    // All three values of type come back, NULL included, even though the condition only allows
    // 易碎品.
    QCOMPARE(values(q.distinct("type", 1000)), QStringList({"(null)", "易碎品", "普通"}));
    // The second argument caps the number of distinct values returned.
    QCOMPARE(values(q.distinct("type", 2)).size(), 2);
}

void TestResultQuery::dateConditions() {
    TestDatabase t;
    Database& db = t.db();
    // Orders 1 to 3 fall on 2026-03-01 to 03-03, at 11:00, 12:00 and 13:00.
    for (int i = 1; i <= 3; ++i)
        QVERIFY(db.exec("INSERT INTO O_Trans_order (Otrans_id, Send_name, Is_date, status) "
                        "VALUES (?, ?, ?, '未处理')",
                        {i, QString("发货人%1").arg(i),
                         db.dateValue(QDateTime(QDate(2026, 3, i), QTime(10 + i, 0)))}));
    FindSql s;
    s.select = "select Otrans_id, Send_name, Is_date from O_Trans_order";
    ResultQuery q;
    q.open(s, {}, RowFilter());
    const auto D = ColumnKind::DateTime;
    // A date typed without a time means midnight, so every time on 3/2 passes ">=".
    QVERIFY(q.setConditions(db, {cond("is_date", ">=", "2026/3/2", D)}));
    QCOMPARE(idsOf(db, q.list()), QList<int>({2, 3}));
    QVERIFY(q.setConditions(db, {cond("is_date", "<", "20260302", D)}));
    QCOMPARE(idsOf(db, q.list()), QList<int>({1}));
    // a time typed with the date counts
    QVERIFY(q.setConditions(db, {cond("is_date", ">", "2026-03-02 12:30:00", D)}));
    QCOMPARE(idsOf(db, q.list()), QList<int>({3}));
}

void TestResultQuery::typedDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("date");
    // Each input without a time is expected to parse to midnight, and an input that cannot be
    // parsed to an invalid QDateTime.
    const QDateTime may4(QDate(2026, 5, 4), QTime(0, 0));
    QTest::newRow("iso") << "2026-05-04" << may4;
    QTest::newRow("slashes, short") << "2026/5/4" << may4;
    QTest::newRow("dots") << "2026.5.4" << may4;
    QTest::newRow("digits") << "20260504" << may4;
    QTest::newRow("blanks around") << "  2026-5-4 " << may4;
    QTest::newRow("with a time") << "2026-05-04 08:15:00"
                                 << QDateTime(QDate(2026, 5, 4), QTime(8, 15));
    QTest::newRow("no date") << "May 4th" << QDateTime();
    QTest::newRow("a month that is none") << "2026-13-04" << QDateTime();
}

void TestResultQuery::typedDates() {
    QFETCH(QString, text);
    QFETCH(QDateTime, date);
    QCOMPARE(parseTypedDate(text), date);
}

void TestResultQuery::clicksOnTitlesSort() {
    // The marker is compared with this literal, blanks around it included.
    const QString desc = QStringLiteral(" DESC ");
    GridSortPara s;
    // clicked returns a new value rather than changing s, so each result is assigned back.
    s = s.clicked("Name");
    QCOMPARE(s.field, QString("Name"));
    QVERIFY(s.marker.isEmpty()); // a new column sorts up
    s = s.clicked("Name");
    QCOMPARE(s.marker, desc); // the same one turns round
    s = s.clicked("Storday");
    QCOMPARE(s.field, QString("Storday"));
    QVERIFY(s.marker.isEmpty()); // another one starts up again
    // The first click turns the sort to DESC and the second turns it back to ascending.
    s = s.clicked("Storday").clicked("Storday");
    QVERIFY(s.marker.isEmpty()); // and back
}

// The class is defined in this .cpp, so its moc output has to be included here.
QTEST_MAIN(TestResultQuery)
#include "tst_result_query.moc"
