/*
 * Seeds demo data, has the bench generator add 3000 notes, and checks that the rows agree the way
 * the workflow keeps them: row counts, statuses along the road, bill ticket counts and one
 * receiving place per bill. It then processes a waiting note, puts its ticket on a new bill and
 * inserts rows with the next counter values. This shows the program can keep working on the
 * generated data.
 */
#include <QtTest>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/status.h"
#include "core/workflow/road.h"
#include "generator.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

// The benchmarks are only as good as the data they run on: it must look like what the
// program itself writes, and the program must be able to go on working with it.
class TestGenerator : public QObject {
    Q_OBJECT
private slots:
    void historyIsConsistent();
};

void TestGenerator::historyIsConsistent() {
    TestDatabase t(false);
    QVERIFY(demo::seed(t.db()));
    bench::Generated g;
    QString err;
    QVERIFY2(bench::generate(t.db(), 3000, &g, &err), qPrintable(err));
    QCOMPARE(g.notes, 3000);
    // The tables hold exactly the generated rows: 3000 notes and 6000 detail rows, with no extra
    // notes from the demo seed.
    QCOMPARE(t.count("O_Trans_order"), 3000);
    QCOMPARE(t.count("O_Trans_detail"), 6000);
    QCOMPARE(t.count("P_Task_ticket"), g.tickets);
    QCOMPARE(t.count("Move_order"), g.bills);
    QVERIFY(g.bills > 0);

    // every status has rows, and the statuses agree along the road
    for (const QString& s : status::noteWords().mid(0, 3))
        QVERIFY2(t.count("O_Trans_order", "status = ?", {s}) > 0, qPrintable(s));
    for (const QString& s : status::billWords())
        QVERIFY2(t.count("Move_order", "status = ?", {s}) > 0, qPrintable(s));
    // A ticket listed in Move_ticket is never Unprocessed, and the next check requires every
    // Processed ticket to be listed there.
    QCOMPARE(t.count("P_Task_ticket",
                     "status = ? AND ticket_id IN (SELECT ticket_id FROM Move_ticket)",
                     {status::Unprocessed}),
             0);
    QCOMPARE(t.count("P_Task_ticket",
                     "status = ? AND ticket_id NOT IN (SELECT ticket_id FROM Move_ticket)",
                     {status::Processed}),
             0);
    // Each bill's Total_amount must equal its number of Move_ticket links.
    QCOMPARE(
        t.count("Move_order m",
                "Total_amount <> (SELECT COUNT(*) FROM Move_ticket l WHERE l.Move_ID = m.Move_ID)"),
        0);
    // The tickets of each bill share exactly one receiving place. A bill with no tickets counts 0
    // places and fails this check too.
    QCOMPARE(t.count("Move_order m",
                     "(SELECT COUNT(DISTINCT Rece_addr) FROM P_Task_ticket p JOIN Move_ticket l "
                     "ON l.ticket_id = p.ticket_id WHERE l.Move_ID = m.Move_ID) <> 1"),
             0);
    // An Arrived ticket's note must be Arrived as well.
    QCOMPARE(t.count("P_Task_ticket p",
                     "status = ? AND EXISTS (SELECT 1 FROM O_Trans_order o WHERE o.Otrans_id = "
                     "p.Otrans_id AND o.status <> ?)",
                     {status::Arrived, status::Arrived}),
             0);

    // the counters let the program go on: new numbers do not collide
    const qint64 waiting = t.db()
                               .scalar("SELECT MIN(Otrans_id) FROM O_Trans_order WHERE status = ?",
                                       {status::Unprocessed})
                               .toLongLong();
    // The lowest-numbered Unprocessed note is processed, and this must draw a ticket number that
    // does not collide with the generated ones.
    const std::optional<int> ticket = road::processNote(t.db(), t.session(), waiting, &err);
    QVERIFY2(ticket, qPrintable(err));
    road::BillDraft bill = *road::BillDraft::create(t.db());
    // addTickets reports 1, meaning the one ticket was added to the draft bill.
    QCOMPARE(bill.addTickets({*ticket}), 1);
    road::Bill b;
    b.receAddr = t.db()
                     .scalar("SELECT Rece_addr FROM P_Task_ticket WHERE ticket_id = ?", {*ticket})
                     .toString();
    b.truckNo = "京A12345";
    b.sjName = "王师傅";
    b.phong = "13800000000";
    b.payType = "现金";
    b.totalFreight = "500";
    b.prepaidFreight = "200";
    QVERIFY2(bill.save(t.db(), t.session(), b, &err), qPrintable(err));
    // Inserts using the values that bhzt::read gives must not hit an existing key, so the counters
    // are past every generated id.
    QVERIFY(t.db().exec("INSERT INTO O_Trans_order (Otrans_id, status) VALUES (?, ?)",
                        {*bhzt::read(t.db(), "O_Trans_order"), status::Unprocessed}));
    QVERIFY(t.db().exec("INSERT INTO O_Trans_detail (ID, Otrans_id) VALUES (?, 1)",
                        {*bhzt::read(t.db(), "O_Trans_detail")}));
}

QTEST_GUILESS_MAIN(TestGenerator)
#include "tst_generator.moc"
