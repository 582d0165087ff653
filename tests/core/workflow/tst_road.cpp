#include <QtTest>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

namespace {

// A note to 上海 with the given goods lines (names), stored with its lines.
int makeNote(TestDatabase& t, const QStringList& goods, const QString& place = QStringLiteral("上海")) {
    const int id = *consignment::nextNoteId(t.db());
    for (const QString& g : goods) {
        consignment::GoodsLine line;
        line.name = g;
        line.unit = QStringLiteral("箱");
        line.character = QStringLiteral("普通货物");
        line.amount = QStringLiteral("2");
        line.weight = QStringLiteral("3.5");
        line.volume = QStringLiteral("0.4");
        line.bjje = QStringLiteral("100");
        if (!consignment::addLine(t.db(), id, line))
            return -1;
    }
    consignment::NoteHeader h;
    h.sendName = QStringLiteral("京华电子");
    h.sendTel = QStringLiteral("010-64881234");
    h.receAddr = place;
    h.receName = QStringLiteral("周敏");
    h.receTel = QStringLiteral("021-63451234");
    h.step = QStringLiteral("普通");
    h.payType = QStringLiteral("现金付");
    h.receUnit = QStringLiteral("黄浦区南京东路300号");
    h.isDate = h.receDate = QDateTime::currentDateTime();
    h.totalAmount = QString::number(goods.size() * 2);
    h.tatlFund = QStringLiteral("200");
    h.beforFund = QStringLiteral("150");
    h.resultFund = QStringLiteral("50");
    return consignment::insertNote(t.db(), id, h, QStringLiteral("北京")) ? id : -1;
}

QString statusOf(TestDatabase& t, const char* table, const char* key, qint64 id) {
    return t.db()
        .scalar(QStringLiteral("SELECT status FROM %1 WHERE %2 = ?").arg(QLatin1String(table), QLatin1String(key)), {id})
        .toString();
}

road::Bill filledBill() {
    road::Bill b;
    b.sendAddr = QStringLiteral("北京");
    b.receAddr = QStringLiteral("上海");
    b.truckNo = QStringLiteral("京A12345");
    b.sjName = QStringLiteral("王师傅");
    b.phong = QStringLiteral("13800000000");
    b.payType = QStringLiteral("现金");
    b.tatlFund = QStringLiteral("500");
    b.beforFund = QStringLiteral("200");
    b.resultFund = QStringLiteral("300");
    b.addDate = b.startDate = QDateTime::currentDateTime();
    return b;
}

// A saved bill carrying the given tickets.
int makeBill(TestDatabase& t, const QList<qint64>& tickets) {
    const int bill = *road::nextBillId(t.db());
    if (road::moveTicketsOntoBill(t.db(), bill, tickets) != tickets.size())
        return -1;
    road::Bill b = filledBill();
    b.lineCount = static_cast<int>(tickets.size());
    return road::insertBill(t.db(), bill, b) ? bill : -1;
}

} // namespace

class TestRoad : public QObject {
    Q_OBJECT
private slots:
    void processingCopiesNoteAndGoods();
    void processingNumbersConsecutively();
    void failedProcessingWritesNothing();
    void movingTicketsOnAndOff();
    void rollbackUndoesDrops();
    void billChecksInOrder_data();
    void billChecksInOrder();
    void savedBillAndNextNumber();
    void deletingBillReturnsTickets();
    void completionMarksArrivals();
    void billListFilters();
};

void TestRoad::processingCopiesNoteAndGoods() {
    TestDatabase t;
    const int withGoods = makeNote(t, {QStringLiteral("电视机"), QStringLiteral("冰箱")});
    const int bare = makeNote(t, {});
    QVERIFY(withGoods > 0 && bare > 0);

    QString err;
    const std::optional<int> n = road::processNote(t.db(), withGoods, &err);
    QVERIFY2(n, qPrintable(err));
    QCOMPARE(*n, 3); // A + 2 on a table without the row
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", withGoods), status::Processed);
    QSqlQuery q = t.db().select(QStringLiteral("SELECT ticket_no, Otrans_id, Rece_addr, Rece_name, Send_name, "
                                               "Total_amount, Add_name, status FROM P_Task_ticket WHERE ticket_id = ?"),
                                {*n});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("3"));
    QCOMPARE(q.value(1).toInt(), withGoods);
    QCOMPARE(q.value(2).toString(), QStringLiteral("上海"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("周敏"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("京华电子"));
    QCOMPARE(q.value(5).toInt(), 4);
    QCOMPARE(q.value(7).toString(), status::Unprocessed);
    // the goods lines are copied under their own ids, for this note only
    QCOMPARE(t.count("p_ticket_goods", "ticket_id = ? AND Otrans_id = ?", {*n, withGoods}), 2);
    QCOMPARE(t.count("p_ticket_goods", "P_ID IN (SELECT ID FROM O_Trans_detail WHERE Otrans_id = ?)", {withGoods}), 2);
    QCOMPARE(t.db().scalar("SELECT SUM(T_weight) FROM p_ticket_goods WHERE ticket_id = ?", {*n}).toDouble(), 7.0);

    // a note without goods lines makes a ticket without goods
    const std::optional<int> m = road::processNote(t.db(), bare);
    QVERIFY(m);
    QCOMPARE(t.count("P_Task_ticket", "ticket_id = ?", {*m}), 1);
    QCOMPARE(t.count("p_ticket_goods", "ticket_id = ?", {*m}), 0);
}

void TestRoad::processingNumbersConsecutively() {
    TestDatabase t;
    const int a = makeNote(t, {QStringLiteral("书")}), b = makeNote(t, {QStringLiteral("书")});
    const std::optional<int> first = road::processNote(t.db(), a), second = road::processNote(t.db(), b);
    QVERIFY(first && second);
    QCOMPARE(*second, *first + 1);
    // the stored counter stays one below the last number issued
    QCOMPARE(GetAutoNum(t.db(), "P_Task_ticket", "ticket_id"), std::optional<int>(*second - 1));

    // an arrived note is listed again and can be processed again: a second ticket for it
    t.db().exec("UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ?", {status::Arrived, a});
    QVERIFY(road::processNote(t.db(), a));
    QCOMPARE(t.count("P_Task_ticket", "Otrans_id = ?", {a}), 2);
}

void TestRoad::failedProcessingWritesNothing() {
    TestDatabase t;
    const int note = makeNote(t, {QStringLiteral("电视机")});
    // a ticket already holds the number the next check would take
    QVERIFY(t.db().exec("INSERT INTO P_Task_ticket (ticket_id, ticket_no, status) VALUES (3, '3', ?)", {status::Unprocessed}));
    QString err;
    QVERIFY(!road::processNote(t.db(), note, &err));
    QVERIFY(!err.isEmpty());
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", note), status::Unprocessed);
    QCOMPARE(t.count("P_Task_ticket"), 1);
    QCOMPARE(t.count("p_ticket_goods"), 0);
    QVERIFY(!t.db().inTransaction());
}

void TestRoad::movingTicketsOnAndOff() {
    TestDatabase t;
    const qint64 t1 = *road::processNote(t.db(), makeNote(t, {QStringLiteral("书")}));
    const qint64 t2 = *road::processNote(t.db(), makeNote(t, {QStringLiteral("书")}));
    const qint64 t3 = *road::processNote(t.db(), makeNote(t, {QStringLiteral("书")}));
    t.db().exec("UPDATE P_Task_ticket SET status = ? WHERE ticket_id = ?", {status::Arrived, t3});
    QVERIFY(t.db().exec("UPDATE bhzt SET table_num = 40 WHERE table_name = 'Move_ticket'"));

    // lines are numbered in a run from the counter; tickets not 未处理 are skipped
    QCOMPARE(road::moveTicketsOntoBill(t.db(), 7, {t1, t2, t3}), 2);
    QCOMPARE(road::lineCount(t.db(), 7), 2);
    QCOMPARE(t.count("Move_ticket", "Move_ticket_ID IN (40, 41) AND Move_ID = 7"), 2);
    QCOMPARE(*bhzt::read(t.db(), "Move_ticket"), 42);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", t1), status::Processed);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", t3), status::Arrived);
    // a ticket already on a bill cannot go on a second one
    QCOMPARE(road::moveTicketsOntoBill(t.db(), 8, {t1}), 0);

    // a line taken off returns its ticket
    QCOMPARE(road::moveLinesOff(t.db(), {40}), 1);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", t1), status::Unprocessed);
    QCOMPARE(road::lineCount(t.db(), 7), 1);
    QCOMPARE(t.count("Move_ticket", "ticket_id = ?", {t2}), 1);
}

void TestRoad::rollbackUndoesDrops() {
    TestDatabase t;
    const qint64 ticket = *road::processNote(t.db(), makeNote(t, {QStringLiteral("书")}));
    const int counter = *bhzt::read(t.db(), "Move_ticket");
    // the window's entry runs in an open transaction; 取消 rolls it back
    QVERIFY(t.db().begin());
    QCOMPARE(road::moveTicketsOntoBill(t.db(), 1, {ticket}), 1);
    QVERIFY(t.db().inTransaction()); // the drop joined the entry's transaction
    t.db().rollback();
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", ticket), status::Unprocessed);
    QCOMPARE(t.count("Move_ticket"), 0);
    QCOMPARE(*bhzt::read(t.db(), "Move_ticket"), counter);
}

void TestRoad::billChecksInOrder_data() {
    QTest::addColumn<QString>("blank");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("place") << "receAddr" << int(road::BillField::ReceAddr) << "没有填写收货地!";
    QTest::newRow("truck") << "truckNo" << int(road::BillField::TruckNo) << "没有填写车辆号!";
    QTest::newRow("driver") << "sjName" << int(road::BillField::SjName) << "没有填写司机名!";
    QTest::newRow("phone") << "phong" << int(road::BillField::Phong) << "没有填写司机电话!";
    QTest::newRow("pay type") << "payType" << int(road::BillField::PayType) << "没有填写付款方式!";
    QTest::newRow("total") << "tatlFund" << int(road::BillField::TatlFund) << "没有填写总运费!";
    QTest::newRow("prepaid") << "beforFund" << int(road::BillField::BeforFund) << "没有填写预付运费!";
    QTest::newRow("complete") << "" << int(road::BillField::None) << "";
}

void TestRoad::billChecksInOrder() {
    QFETCH(QString, blank);
    QFETCH(int, field);
    QFETCH(QString, message);
    road::Bill b = filledBill();
    // the named field is blank, and so is every field checked after it
    QList<std::pair<QString, QString*>> order = {{"receAddr", &b.receAddr}, {"truckNo", &b.truckNo},
                                                 {"sjName", &b.sjName},     {"phong", &b.phong},
                                                 {"payType", &b.payType},   {"tatlFund", &b.tatlFund},
                                                 {"beforFund", &b.beforFund}};
    bool after = false;
    for (auto& [name, value] : order) {
        after = after || name == blank;
        if (after)
            *value = name == blank ? QStringLiteral("  ") : QString();
    }
    const road::BillCheck c = road::checkBill(b);
    QCOMPARE(int(c.field), field);
    QCOMPARE(c.message, message);
}

void TestRoad::savedBillAndNextNumber() {
    TestDatabase t;
    const qint64 ticket = *road::processNote(t.db(), makeNote(t, {QStringLiteral("书")}));
    const int bill = makeBill(t, {ticket});
    QCOMPARE(bill, 1);
    QSqlQuery q = t.db().select("SELECT Move_NO, status, Total_amount, Tatl_fund, Befor_fund, Result_fund, truck_no "
                                "FROM Move_order WHERE Move_ID = ?",
                                {bill});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("NO.1"));
    QCOMPARE(q.value(1).toString(), status::NotDeparted);
    QCOMPARE(q.value(2).toInt(), 1);
    QCOMPARE(q.value(3).toDouble(), 500.0);
    QCOMPARE(q.value(4).toDouble(), 200.0);
    QCOMPARE(q.value(5).toDouble(), 300.0);
    QCOMPARE(q.value(6).toString(), QStringLiteral("京A12345"));
    QCOMPARE(*road::nextBillId(t.db()), 2);

    // an edit writes the same fields again and keeps the status
    road::Bill b = filledBill();
    b.truckNo = QStringLiteral("京B54321");
    b.lineCount = 1;
    QVERIFY(road::updateBill(t.db(), bill, b));
    QCOMPARE(t.db().scalar("SELECT truck_no FROM Move_order WHERE Move_ID = ?", {bill}).toString(), QStringLiteral("京B54321"));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", bill), status::NotDeparted);
    QCOMPARE(*road::nextBillId(t.db()), 2);
}

void TestRoad::deletingBillReturnsTickets() {
    TestDatabase t;
    const qint64 a = *road::processNote(t.db(), makeNote(t, {QStringLiteral("书")}));
    const qint64 b = *road::processNote(t.db(), makeNote(t, {QStringLiteral("书")}));
    const qint64 other = *road::processNote(t.db(), makeNote(t, {QStringLiteral("书")}));
    const int bill = makeBill(t, {a, b});
    const int kept = makeBill(t, {other});
    QVERIFY(bill > 0 && kept > 0);
    QVERIFY(road::deleteBill(t.db(), bill));
    QCOMPARE(t.count("Move_order", "Move_ID = ?", {bill}), 0);
    QCOMPARE(t.count("Move_ticket", "Move_ID = ?", {bill}), 0);
    QCOMPARE(t.count("P_Task_ticket", "ticket_id IN (?, ?) AND status = ?", {a, b, status::Unprocessed}), 2);
    // another bill is untouched
    QCOMPARE(t.count("Move_ticket", "Move_ID = ?", {kept}), 1);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", other), status::Processed);
}

void TestRoad::completionMarksArrivals() {
    TestDatabase t;
    // one note processed twice (after arriving once), its tickets on two bills
    const int note = makeNote(t, {QStringLiteral("书")});
    const int lone = makeNote(t, {QStringLiteral("书")});
    const qint64 first = *road::processNote(t.db(), note);
    t.db().exec("UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ?", {status::Arrived, note});
    const qint64 second = *road::processNote(t.db(), note);
    const qint64 loneTicket = *road::processNote(t.db(), lone);
    const int billA = makeBill(t, {first});
    const int billB = makeBill(t, {second, loneTicket});
    const int empty = *road::nextBillId(t.db());
    QVERIFY(road::insertBill(t.db(), empty, filledBill()));

    QVERIFY(road::departBill(t.db(), billB));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", billB), status::Departed);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", second), status::Processed);
    QVERIFY(road::completeBill(t.db(), billB));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", billB), status::Completed);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", second), status::Arrived);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", loneTicket), status::Arrived);
    // the note has a ticket on another bill too, and still arrives
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", note), status::Arrived);
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", lone), status::Arrived);
    // the other bill's ticket is untouched
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", first), status::Processed);
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", billA), status::NotDeparted);
    // a bill without lines moves on by itself alone
    QVERIFY(road::departBill(t.db(), empty) && road::completeBill(t.db(), empty));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", empty), status::Completed);
}

void TestRoad::billListFilters() {
    TestDatabase t;
    const auto add = [&](int id, const QString& place, const QString& st, const QDateTime& when) {
        road::Bill b = filledBill();
        b.receAddr = place;
        b.addDate = when;
        QVERIFY(road::insertBill(t.db(), id, b));
        t.db().exec("UPDATE Move_order SET status = ? WHERE Move_ID = ?", {st, id});
    };
    const QDateTime now = QDateTime::currentDateTime();
    add(1, "上海", status::NotDeparted, now);
    add(2, "广州", status::NotDeparted, now);
    add(3, "上海", status::Departed, now);
    add(4, "上海", status::NotDeparted, now.addDays(-10));
    add(5, "上海'", status::NotDeparted, now);
    const auto ids = [&](const QString& st, const QString& place) {
        const road::ListQuery q = road::billList(t.db(), st, QDate::currentDate().addDays(-7), place);
        QSqlQuery r = t.db().select(q.sql, q.binds);
        QList<int> l;
        while (r.next())
            l << r.value("Move_ID").toInt();
        std::sort(l.begin(), l.end());
        return l;
    };
    QCOMPARE(ids(status::NotDeparted, {}), (QList<int>{1, 2, 5}));
    QCOMPARE(ids(status::NotDeparted, "上海"), (QList<int>{1}));
    QCOMPARE(ids(status::NotDeparted, "上海'"), (QList<int>{5}));
    QCOMPARE(ids(status::Departed, "上海"), (QList<int>{3}));
    QCOMPARE(ids(status::Completed, {}), (QList<int>{}));
}

QTEST_GUILESS_MAIN(TestRoad)
#include "tst_road.moc"
