#include <QtTest>

#include "core/db/counters.h"
#include "core/db/statements.h"
#include "core/db/transaction.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

class TestCounters : public QObject {
    Q_OBJECT
private slots:
    void autoNumCreatesMissingRowWithOne();
    void jobTicketsOnEmptyTable();
    void recordFormProtocol();
    void bhztReadAndRaise();
    void missingBhztRowIsNamed();
    void takenNumbersReturnOnRollback();
    void documentNumbers();
    void statementRunners();
};

void TestCounters::autoNumCreatesMissingRowWithOne() {
    TestDatabase t;
    const auto stored = [&t](const QString& table, const QString& field) {
        return t.db()
            .scalar(
                "SELECT A_Number FROM ADMIN_AUTO_NUM_TABLE WHERE Table_name = ? AND Field_name = ?",
                {table, field})
            .toInt();
    };
    QCOMPARE(t.count("ADMIN_AUTO_NUM_TABLE"), 0);
    QCOMPARE(GetAutoNum(t.db(), "STAGE", "STAGE_ID"), std::optional<int>(1));
    QCOMPARE(t.count("ADMIN_AUTO_NUM_TABLE",
                     "Table_name = 'STAGE' AND Field_name = 'STAGE_ID' AND A_Number = 1"),
             1);
    // a row that is there keeps its number: asking again neither adds a row nor starts it over
    SetAutoNum(t.db(), "STAGE", "STAGE_ID", 7);
    QCOMPARE(stored("STAGE", "STAGE_ID"), 7);
    QVERIFY(EnsureAutoNumRow(t.db(), "STAGE", "STAGE_ID"));
    QCOMPARE(GetAutoNum(t.db(), "STAGE", "STAGE_ID"), std::optional<int>(7));
    QCOMPARE(t.count("ADMIN_AUTO_NUM_TABLE"), 1);
    // setting a row that is not there creates nothing; the next read creates it with 1
    SetAutoNum(t.db(), "O'T", "F", 9);
    QCOMPARE(t.count("ADMIN_AUTO_NUM_TABLE"), 1);
    QCOMPARE(GetAutoNum(t.db(), "O'T", "F"), std::optional<int>(1));
    // a quote in a name is a name like any other, and each row keeps its own number
    SetAutoNum(t.db(), "O'T", "F", 9);
    QCOMPARE(stored("O'T", "F"), 9);
    QCOMPARE(GetAutoNum(t.db(), "O'T", "F"), std::optional<int>(9));
    QCOMPARE(stored("STAGE", "STAGE_ID"), 7);
    // the same table under another field is a counter of its own
    QCOMPARE(GetAutoNum(t.db(), "STAGE", "AREA_ID"), std::optional<int>(1));
    QCOMPARE(stored("STAGE", "STAGE_ID"), 7);
}

void TestCounters::jobTicketsOnEmptyTable() {
    TestDatabase t;
    QCOMPARE(drawJobTicketNumber(t.db()), std::optional<int>(3));
    QCOMPARE(drawJobTicketNumber(t.db()), std::optional<int>(4));
    QCOMPARE(
        t.db()
            .scalar("SELECT A_Number FROM ADMIN_AUTO_NUM_TABLE WHERE Table_name = 'P_Task_ticket' "
                    "AND Field_name = 'ticket_id'")
            .toInt(),
        3);
}

void TestCounters::recordFormProtocol() {
    // a record form shows GetAutoNum for a new record; the save takes that number and raises
    // the counter in one statement, creating a missing row on the way
    TestDatabase t;
    const int shown = *GetAutoNum(t.db(), "CLIENT", "CLIENT_ID");
    QCOMPARE(shown, 1);
    QCOMPARE(TakeAutoNum(t.db(), "CLIENT", "CLIENT_ID"), std::optional<int>(1));
    QCOMPARE(GetAutoNum(t.db(), "CLIENT", "CLIENT_ID"), std::optional<int>(2));
    QCOMPARE(TakeAutoNum(t.db(), "NEW_T", "ID"), std::optional<int>(1));
    QCOMPARE(GetAutoNum(t.db(), "NEW_T", "ID"), std::optional<int>(2));
}

void TestCounters::bhztReadAndRaise() {
    TestDatabase t;
    QCOMPARE(bhzt::read(t.db(), "O_Trans_order"), std::optional<int>(1));
    QCOMPARE(bhzt::take(t.db(), "O_Trans_order"), std::optional<int>(1));
    QCOMPARE(bhzt::take(t.db(), "O_Trans_order"), std::optional<int>(2));
    QCOMPARE(bhzt::read(t.db(), "O_Trans_order"), std::optional<int>(3));
    // a run of numbers in one statement
    QCOMPARE(bhzt::take(t.db(), "O_Trans_detail", 5), std::optional<int>(1));
    QCOMPARE(bhzt::read(t.db(), "O_Trans_detail"), std::optional<int>(6));
    QVERIFY(t.db().exec("UPDATE bhzt SET table_num = 1 WHERE table_name = 'O_Trans_detail'"));
    QVERIFY(bhzt::set(t.db(), "Move_ticket", 17));
    QCOMPARE(bhzt::read(t.db(), "Move_ticket"), std::optional<int>(17));
    QCOMPARE(bhzt::read(t.db(), "O_Trans_detail"), std::optional<int>(1)); // the others untouched
}

void TestCounters::missingBhztRowIsNamed() {
    TestDatabase t;
    QVERIFY(t.db().exec("DELETE FROM bhzt WHERE table_name = 'Move_order'"));
    QString err;
    QVERIFY(!bhzt::read(t.db(), "Move_order", &err));
    QVERIFY2(err.contains("bhzt") && err.contains("Move_order"), qPrintable(err));
    err.clear();
    QVERIFY(!bhzt::take(t.db(), "Move_order", 1, &err));
    QVERIFY(err.contains("Move_order"));
    QCOMPARE(t.count("bhzt"), 3); // never created by the program
}

void TestCounters::takenNumbersReturnOnRollback() {
    // a save takes its numbers inside its own unit of work: when the unit fails, they are free
    // again
    TestDatabase t;
    Database& db = t.db();
    QVERIFY(bhzt::set(db, "O_Trans_order", 41));
    QVERIFY(bhzt::set(db, "O_Trans_detail", 307));
    {
        Transaction unit(db);
        QVERIFY(unit.isActive());
        const int note = *bhzt::take(db, "O_Trans_order");
        QCOMPARE(note, 41);
        QCOMPARE(bhzt::take(db, "O_Trans_detail", 2), std::optional<int>(307));
        for (int line : {307, 308})
            QVERIFY(
                db.exec("INSERT INTO O_Trans_detail (Otrans_id, ID) VALUES (?, ?)", {note, line}));
        QCOMPARE(bhzt::read(db, "O_Trans_detail"), std::optional<int>(309));
    } // never committed
    QCOMPARE(bhzt::read(db, "O_Trans_order"), std::optional<int>(41));
    QCOMPARE(bhzt::read(db, "O_Trans_detail"), std::optional<int>(307));
    QCOMPARE(t.count("O_Trans_detail"), 0);
}

void TestCounters::documentNumbers() {
    QCOMPARE(documentNumber(15), QString("NO.15"));
    QCOMPARE(documentNumber(1000000), QString("NO.1000000"));
}

void TestCounters::statementRunners() {
    TestDatabase t;
    Database& db = t.db();
    TempQuery q = OpenTempQuery(db, "SELECT table_name FROM bhzt ORDER BY table_name");
    QVERIFY(q.ok());
    QCOMPARE(q.count, 4);
    QVERIFY(q.query.next()); // positioned before the first row
    QCOMPARE(q.query.value(0).toString(), QString("Move_order"));
    QCOMPARE(OpenTempQuery(db, "SELECT * FROM stage WHERE 1=2").count, 0);
    TempQuery bad = OpenTempQuery(db, "SELECT * FROM no_such_table");
    QVERIFY(!bad.ok());
    QVERIFY(!bad.error.isEmpty());

    QVERIFY(ExecTempSQL(db, "UPDATE stage SET Man = ?", {"O'Neil"}));
    QVERIFY(!ExecTempSQL(db, "UPDATE no_such_table SET x = 1")); // swallowed, only false
    QVERIFY(!IsQueryEmpty(db, "SELECT * FROM stage WHERE Man = ?", {"O'Neil"}));
    QVERIFY(IsQueryEmpty(db, "SELECT * FROM stage WHERE Man = ?", {"nobody"}));
    QString err;
    QVERIFY(IsQueryEmpty(db, "SELECT * FROM nowhere", {}, &err));
    QVERIFY(!err.isEmpty());
}

QTEST_GUILESS_MAIN(TestCounters)
#include "tst_counters.moc"
