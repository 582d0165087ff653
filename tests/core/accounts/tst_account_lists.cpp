#include <QtTest>

#include "core/accounts/accounts.h"
#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/db/transaction.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

namespace {

struct Doc {
    int id;
    QDate day;
    QString matched; // the receiving place of a note, the vehicle of a bill
    QString key;     // the sender, or the driver
    double prepaid, unpaid, total;
};

// Two months of notes and bills: in the account's month and in the month before, of two
// places (vehicles) and two senders (drivers), every sum its own value.
const QList<Doc> kDocs = {
    {1, QDate(2024, 3, 2), "上海", "京华电子", 10, 1, 100},
    {2, QDate(2024, 3, 9), "广州", "京华电子", 20, 2, 200},
    {3, QDate(2024, 3, 31), "上海", "申达纺织", 30, 3, 300},
    {4, QDate(2024, 2, 29), "上海", "京华电子", 40, 4, 400},
    {5, QDate(2024, 4, 1), "上海", "申达纺织", 50, 5, 500},
    {6, QDate(2024, 3, 15), "上海", "京华电子", 60, 6, 600},
};

} // namespace

class TestAccountLists : public QObject {
    Q_OBJECT
private slots:
    void aMonthsAccountFromItsDateIndex_data();
    void aMonthsAccountFromItsDateIndex();
};

void TestAccountLists::aMonthsAccountFromItsDateIndex_data() {
    QTest::addColumn<bool>("vehicles");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // key, prepaid, unpaid, total
    QTest::newRow("senders, every place")
        << false << QString() << QStringList{"京华电子|90|9|900", "申达纺织|30|3|300"};
    QTest::newRow("senders of a place")
        << false << "上海" << QStringList{"京华电子|70|7|700", "申达纺织|30|3|300"};
    QTest::newRow("vehicles, every one")
        << true << QString()
        << QStringList{"沪A上海|京华电子|70|7|700", "沪A上海|申达纺织|30|3|300",
                       "沪A广州|京华电子|20|2|200"};
    QTest::newRow("vehicles matching")
        << true << "广州" << QStringList{"沪A广州|京华电子|20|2|200"};
}

void TestAccountLists::aMonthsAccountFromItsDateIndex() {
    QFETCH(bool, vehicles);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    TestDatabase t;
    Database& db = t.db();
    {
        Transaction unit(db);
        for (const Doc& d : kDocs) {
            const QVariant when = db.dateValue(QDateTime(d.day, QTime(10, 30)));
            QString error;
            QVERIFY2(db.exec("INSERT INTO O_Trans_order (Otrans_id, Is_date, Rece_addr, Send_name, "
                             "Befor_fund, Result_fund, "
                             "Tatl_fund) VALUES (?, ?, ?, ?, ?, ?, ?)",
                             {d.id, when, d.matched, d.key, d.prepaid, d.unpaid, d.total}, &error),
                     qPrintable(error));
            QVERIFY2(db.exec("INSERT INTO Move_order (Move_ID, Add_date, truck_no, sj_name, "
                             "Befor_fund, Result_fund, Tatl_fund) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)",
                             {d.id, when, "沪A" + d.matched, d.key, d.prepaid, d.unpaid, d.total},
                             &error),
                     qPrintable(error));
        }
        QVERIFY(unit.commit());
    }
    const accounts::Query q = accounts::accountList(
        db, vehicles ? accounts::Account::Vehicles : accounts::Account::Senders,
        accounts::thisMonth(QDate(2024, 3, 20)), text);
    QStringList got;
    for (const QSqlRecord& r : db.rows(q.sql, q.binds)) {
        // the keys as text, the three sums as numbers
        QStringList cells;
        for (int i = 0; i < r.count(); ++i)
            cells << (i < r.count() - 3 ? r.value(i).toString()
                                        : QString::number(r.value(i).toDouble()));
        got << cells.join('|');
    }
    QCOMPARE(got, expected);
    const accounts::Sums sums = accounts::totals(db, q);
    double prepaid = 0, unpaid = 0, total = 0;
    for (const QString& row : expected) {
        const QStringList c = row.split('|');
        prepaid += c.at(c.size() - 3).toDouble(), unpaid += c.at(c.size() - 2).toDouble(),
            total += c.last().toDouble();
    }
    QCOMPARE(sums.prepaid.toDouble(), prepaid);
    QCOMPARE(sums.unpaid.toDouble(), unpaid);
    QCOMPARE(sums.total.toDouble(), total);

    // the list and its totals read the range's rows from one index alone, not every row of
    // the table nor a row of the table for each
    if (test::onServer()) {
        // six rows are read faster whole: ask for the plan a big table would get
        QVERIFY(db.exec("SET enable_seqscan = off"));
        QVERIFY(db.exec("SET enable_bitmapscan = off"));
    }
    const QString index = vehicles ? "ix_bill_date_sums" : "ix_note_date_sums";
    const QString totalsSql =
        "SELECT SUM(Befor_fund), SUM(Result_fund), SUM(Tatl_fund) FROM (" + q.sql + ") AS listed";
    for (const PageStatement& s :
         {PageStatement{q.sql, q.binds}, PageStatement{totalsSql, q.binds}}) {
        QString error;
        const QStringList plan = queryPlan(db, s, &error);
        QVERIFY2(!plan.isEmpty(), qPrintable(error));
        const QString said = s.sql + "\n  " + plan.join("\n  ");
        const QString all = plan.join(' ');
        if (test::onServer())
            QVERIFY2(all.contains(QRegularExpression("Index (Only )?Scan using " + index)),
                     qPrintable(said));
        else
            QVERIFY2(all.contains("USING COVERING INDEX " + index), qPrintable(said));
    }
}

QTEST_MAIN(TestAccountLists)
#include "tst_account_lists.moc"
