/*
 * Checks demo::seed, which fills an empty database with stations, areas, clients, goods, trucks
 * and drivers and sets the record-form counters after them, refusing a database that already holds
 * data. demo::seedDocuments then adds notes, tickets and bills in each workflow status and reports
 * how many notes it wrote. The checks are row counts and cross-table queries through the
 * TestDatabase helper.
 */
#include <QtTest>

#include "core/db/demo_data.h"
#include "core/db/status.h"
#include "core/workflow/demo_documents.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

class TestDemoData : public QObject {
    Q_OBJECT
private slots:
    void fillsEmptyDatabase();
    void refusesDatabaseWithData();
    void documentsInEveryStatus();
};

void TestDemoData::documentsInEveryStatus() {
    // An empty database is needed because seed refuses one that holds data.
    TestDatabase t(false);
    QString err;
    QVERIFY2(demo::seed(t.db(), &err), qPrintable(err));
    demo::DocumentCounts made;
    QVERIFY2(demo::seedDocuments(t.db(), t.session(), &made, &err), qPrintable(err));
    // made.notes is the count seedDocuments reports, and the line and counter checks are measured
    // against it.
    QCOMPARE(t.count("O_Trans_order"), made.notes);
    // something for every workflow window: notes to process, waiting tickets, bills of each status
    for (const QString& st : {status::Unprocessed, status::Processed, status::Arrived})
        QVERIFY2(t.count("O_Trans_order", "status = ?", {st}) > 0, qPrintable(st));
    QVERIFY(t.count("P_Task_ticket", "status = ?", {status::Unprocessed}) > 0);
    for (const QString& st : {status::NotDeparted, status::Departed, status::Completed})
        QVERIFY2(t.count("Move_order", "status = ?", {st}) > 0, qPrintable(st));
    // whole documents: two lines a note, bill totals as their lines
    QCOMPARE(t.count("O_Trans_detail"), 2 * made.notes);
    // Counts bills whose Total_amount differs from the number of their Move_ticket lines; there
    // must be none.
    QCOMPARE(
        t.count("Move_order m",
                "Total_amount <> (SELECT COUNT(*) FROM Move_ticket l WHERE l.Move_ID = m.Move_ID)"),
        0);
    // and the counters go on after them
    QCOMPARE(t.db().scalar("SELECT table_num FROM bhzt WHERE table_name = 'O_Trans_order'").toInt(),
             made.notes + 1);
}

void TestDemoData::fillsEmptyDatabase() {
    TestDatabase t(false);
    QString err;
    QVERIFY2(demo::seed(t.db(), &err), qPrintable(err));
    QVERIFY(t.count("stage") >= 3);
    // Exactly one station is marked as the current one.
    QCOMPARE(t.count("stage", "is_now = ?", {status::Yes}), 1);
    QCOMPARE(t.count("stage", "is_now <> ?", {status::Yes}), t.count("stage") - 1);
    // stations sit in different cities
    QCOMPARE(t.db().scalar("SELECT COUNT(DISTINCT Area_id) FROM stage").toInt(), t.count("stage"));
    for (const char* table :
         {"Area", "client", "Good_type", "Good_info", "truck_info", "Driv_infor"})
        QVERIFY2(t.count(table) > 0, table);
    QCOMPARE(t.count("Good_info", "PYM IS NULL OR PYM = ''"), 0);
    // every driver belongs to a vehicle that exists, and every goods type is a known type
    QCOMPARE(t.count("Driv_infor", "truck_id NOT IN (SELECT truck_id FROM truck_info)"), 0);
    QCOMPARE(t.count("Good_info", "type NOT IN (SELECT Type FROM Good_type)"), 0);
    // the record forms number new rows after the demo rows
    QCOMPARE(t.db()
                 .scalar("SELECT A_Number FROM ADMIN_AUTO_NUM_TABLE WHERE Table_name = 'STAGE'")
                 .toInt(),
             t.db().scalar("SELECT MAX(Stage_id) FROM stage").toInt() + 1);
    // Each counter holds the highest id plus one: with client ids up to 5, CLIENT holds 6.
    QCOMPARE(t.db()
                 .scalar("SELECT A_Number FROM ADMIN_AUTO_NUM_TABLE WHERE Table_name = 'CLIENT'")
                 .toInt(),
             t.db().scalar("SELECT MAX(client_id) FROM client").toInt() + 1);
    QCOMPARE(t.db()
                 .scalar("SELECT A_Number FROM ADMIN_AUTO_NUM_TABLE WHERE Table_name = 'AREA'")
                 .toInt(),
             t.db().scalar("SELECT MAX(Area_id) FROM Area").toInt() + 1);
    // seed leaves no transaction open behind it.
    QVERIFY(!t.db().inTransaction());
}

void TestDemoData::refusesDatabaseWithData() {
    TestDatabase t; // holds one station already
    const int counters = t.count("ADMIN_AUTO_NUM_TABLE");
    QString err;
    // seed fails on the helper's one station and writes nothing: stage, Good_info and the counter
    // rows keep their counts.
    QVERIFY(!demo::seed(t.db(), &err));
    QVERIFY(err.contains("已有数据"));
    QCOMPARE(t.count("stage"), 1);
    QCOMPARE(t.count("Good_info"), 0);
    QCOMPARE(t.count("ADMIN_AUTO_NUM_TABLE"), counters);
}

QTEST_GUILESS_MAIN(TestDemoData)
#include "tst_demo_data.moc"
