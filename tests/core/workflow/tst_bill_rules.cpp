// The rules of a transport bill without its windows: the chain of 确定 (and a save refusing
// what it refuses), the loading rule shared by a drag, 装载, Enter and a scan, and the step a
// bill may take in each status.
#include <QtTest>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/workflow/bill_lines.h"
#include "core/workflow/road.h"
#include "support/road_fixture.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

namespace {

// A processed note to the place: its job ticket, waiting to be loaded.
qint64 waitingTicket(TestDatabase& t, const QString& place) {
    test::TypedNote typed;
    typed.place = place;
    return *road::processNote(t.db(), t.session(), test::makeNote(t, typed));
}

QString ticketStatus(TestDatabase& t, qint64 ticket) {
    return t.db()
        .scalar(QStringLiteral("SELECT status FROM P_Task_ticket WHERE ticket_id = ?"), {ticket})
        .toString();
}

// "field=value;field=value" applied over the clerk's filled-in bill.
road::Bill billWith(const QString& changes) {
    road::Bill b = test::typedBill();
    b.totalFreight = QStringLiteral("500");
    b.prepaidFreight = QStringLiteral("200");
    b.unpaidFreight = QStringLiteral("7"); // not total minus prepaid: the check works it out
    const QHash<QString, QString*> fields = {{"receAddr", &b.receAddr},
                                             {"truckNo", &b.truckNo},
                                             {"sjName", &b.sjName},
                                             {"phong", &b.phong},
                                             {"payType", &b.payType},
                                             {"tatlFund", &b.totalFreight},
                                             {"beforFund", &b.prepaidFreight},
                                             {"resultFund", &b.unpaidFreight}};
    for (const QString& c : changes.split(u';', Qt::SkipEmptyParts)) {
        const int eq = c.indexOf(u'=');
        *fields.value(c.left(eq)) = c.mid(eq + 1);
    }
    return b;
}

} // namespace

class TestBillRules : public QObject {
    Q_OBJECT
private slots:
    void chainOfConfirm_data();
    void chainOfConfirm();
    void loadingRule_data();
    void loadingRule();
    void stepOfEachStatus_data();
    void stepOfEachStatus();
    void stepsTakeTheirTime();
    void everyTicketOff();
    void saveKeepsToItsPlace();
};

void TestBillRules::chainOfConfirm_data() {
    QTest::addColumn<QString>("changes");
    QTest::addColumn<bool>("lines");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("unpaid");
    using F = road::BillField;
    // each row breaks the bill at one check and at every check after it: the first one speaks
    const QString after = ";tatlFund=x;beforFund=999";
    QTest::newRow("place") << "receAddr= " + after << false << int(F::ReceAddr) << "没有填写收货地!"
                           << "";
    QTest::newRow("truck") << "truckNo=;sjName=" + after << false << int(F::TruckNo)
                           << "没有填写车辆号!"
                           << "";
    QTest::newRow("driver") << "sjName=;phong=" + after << false << int(F::SjName)
                            << "没有填写司机名!"
                            << "";
    QTest::newRow("phone") << "phong=;payType=" + after << false << int(F::Phong)
                           << "没有填写司机电话!"
                           << "";
    QTest::newRow("pay type") << "payType=;tatlFund=" << false << int(F::PayType)
                              << "没有填写付款方式!"
                              << "";
    QTest::newRow("total") << "tatlFund=;beforFund=" << false << int(F::TatlFund)
                           << "没有填写总运费!"
                           << "";
    QTest::newRow("prepaid") << "beforFund=" << false << int(F::BeforFund) << "没有填写预付运费!"
                             << "";
    QTest::newRow("no lines") << "tatlFund=x" << false << int(F::Lines) << "没有作业票明细!"
                              << "";
    // from the amounts on, an empty 未付运费 already shows 0
    QTest::newRow("total not a number")
        << "tatlFund=5x0;resultFund=" << true << int(F::TatlFund) << "输入的数字有非法字符!"
        << "0";
    QTest::newRow("prepaid not a number")
        << "beforFund=2o0" << true << int(F::BeforFund) << "输入的数字有非法字符!"
        << "7";
    QTest::newRow("unpaid not a number")
        << "resultFund=3x" << true << int(F::ResultFund) << "输入的数字有非法字符!"
        << "3x";
    QTest::newRow("prepaid above the total")
        << "beforFund=600;resultFund=" << true << int(F::BeforFund) << "预付款大于计金额"
        << "0";
    QTest::newRow("whole") << "" << true << int(F::None) << ""
                           << "300";
    QTest::newRow("whole, unpaid empty") << "resultFund=" << true << int(F::None) << ""
                                         << "300";
}

void TestBillRules::chainOfConfirm() {
    QFETCH(QString, changes);
    QFETCH(bool, lines);
    QFETCH(int, field);
    QFETCH(QString, message);
    QFETCH(QString, unpaid);
    TestDatabase t;
    const qint64 ticket = waitingTicket(t, QStringLiteral("上海"));
    road::BillDraft draft = *road::BillDraft::create(t.db());
    if (lines)
        draft.addTickets({ticket});
    const road::Bill b = billWith(changes);

    const road::BillCheck c = draft.check(b);
    QCOMPARE(int(c.field), field);
    QCOMPARE(c.message, message);
    QCOMPARE(c.ok(), message.isEmpty());
    QCOMPARE(c.unpaid, unpaid);

    // the save runs the same chain: refused with the same words and nothing written, or stored
    // with the unpaid freight the check worked out
    const int counter = *bhzt::read(t.db(), QStringLiteral("Move_order"));
    QString error;
    QCOMPARE(draft.save(t.db(), t.session(), b, &error), c.ok());
    if (!c.ok()) {
        QCOMPARE(error, message);
        QCOMPARE(t.count("Move_order"), 0);
        QCOMPARE(t.count("Move_ticket"), 0);
        QCOMPARE(ticketStatus(t, ticket), status::Unprocessed);
        QCOMPARE(*bhzt::read(t.db(), QStringLiteral("Move_order")), counter);
        return;
    }
    QCOMPARE(t.db()
                 .scalar("SELECT Result_fund FROM Move_order WHERE Move_ID = ?", {draft.billId()})
                 .toDouble(),
             300.0);
    QCOMPARE(ticketStatus(t, ticket), status::Processed);
}

void TestBillRules::loadingRule_data() {
    QTest::addColumn<QString>("draftOf"); // "new": a new bill; "edit": the stored bill
    QTest::addColumn<QString>("ticket");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("refusal"); // %1: the ticket's id; empty: it may be loaded
    QTest::newRow("waiting, the bill's place") << "new"
                                               << "waiting"
                                               << "上海"
                                               << "";
    QTest::newRow("on this bill already") << "new"
                                          << "onDraft"
                                          << "上海"
                                          << "作业票 %1 已在这张运输单上。";
    QTest::newRow("another place") << "new"
                                   << "guangzhou"
                                   << "上海"
                                   << "作业票 %1 的收货地是 广州，不是这张运输单的收货地 上海。";
    QTest::newRow("on another bill") << "new"
                                     << "stored"
                                     << "上海"
                                     << "作业票 %1 不在等待装载的作业票中（已处理）。";
    QTest::newRow("no place chosen") << "new"
                                     << "waiting"
                                     << ""
                                     << "请先选择收货站，再扫描这张运输单的货物。";
    QTest::newRow("deleted") << "new"
                             << "deleted"
                             << "上海"
                             << "作业票 %1 已被删除。";
    // an edit: what it took off the bill waits again, what stays on is on it
    QTest::newRow("taken off the edited bill") << "edit"
                                               << "stored"
                                               << "上海"
                                               << "";
    QTest::newRow("still on the edited bill") << "edit"
                                              << "storedKept"
                                              << "上海"
                                              << "作业票 %1 已在这张运输单上。";
    QTest::newRow("put on the edited bill") << "edit"
                                            << "waiting"
                                            << "上海"
                                            << "作业票 %1 已在这张运输单上。";
}

void TestBillRules::loadingRule() {
    QFETCH(QString, draftOf);
    QFETCH(QString, ticket);
    QFETCH(QString, place);
    QFETCH(QString, refusal);
    TestDatabase t;
    QHash<QString, qint64> tickets;
    for (const char* name : {"stored", "storedKept", "waiting", "onDraft"})
        tickets.insert(QLatin1String(name), waitingTicket(t, QStringLiteral("上海")));
    tickets.insert(QStringLiteral("guangzhou"), waitingTicket(t, QStringLiteral("广州")));
    tickets.insert(QStringLiteral("deleted"), waitingTicket(t, QStringLiteral("上海")));
    QVERIFY(t.db().exec(QStringLiteral("DELETE FROM P_Task_ticket WHERE ticket_id = ?"),
                        {tickets["deleted"]}));
    road::BillDraft stored = *road::BillDraft::create(t.db());
    stored.addTickets({tickets["stored"], tickets["storedKept"]});
    QVERIFY(stored.save(t.db(), t.session(), test::typedBill()));

    road::BillDraft draft;
    if (draftOf == QLatin1String("new")) {
        draft = *road::BillDraft::create(t.db());
        draft.addTickets({tickets["onDraft"]});
    } else {
        draft = road::BillDraft::load(t.db(), stored.billId());
        draft.removeTickets({tickets["stored"]});
        draft.addTickets({tickets["waiting"]});
    }
    const qint64 id = tickets.value(ticket);
    const QString expected = refusal.contains(QLatin1String("%1")) ? refusal.arg(id) : refusal;

    const road::LoadCheck c = road::canLoad(t.db(), id, place, draft);
    QCOMPARE(c.refusal, expected);
    QCOMPARE(c.ok(), expected.isEmpty());
    // a drag of many takes exactly those the rule takes
    QCOMPARE(road::loadable(t.db(), {id, id}, place, draft),
             c.ok() ? QList<qint64>{id} : QList<qint64>{});
    // and the waiting list offers exactly those too (none while no place is chosen)
    const accounts::Query waiting = road::waitingTickets(t.db(), place, draft);
    QList<qint64> offered;
    QSqlQuery q = t.db().select(waiting.sql, waiting.binds);
    while (q.next())
        offered << q.value(QStringLiteral("ticket_id")).toLongLong();
    QCOMPARE(offered.contains(id), c.ok());
    for (qint64 other : offered)
        QVERIFY2(road::canLoad(t.db(), other, place, draft).ok(),
                 qPrintable(QString::number(other)));
}

void TestBillRules::stepOfEachStatus_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("step"); // -1: none
    QTest::addColumn<QString>("timeColumn");
    QTest::addColumn<bool>("changeable"); // 编辑 and 删除 of the dispatch window
    QTest::newRow("not departed") << status::NotDeparted << int(road::Step::Depart) << "Start_date"
                                  << true;
    QTest::newRow("departed") << status::Departed << int(road::Step::Complete) << "End_date"
                              << false;
    QTest::newRow("completed") << status::Completed << -1 << "" << false;
    QTest::newRow("unknown") << QString() << -1 << "" << false;
}

void TestBillRules::stepOfEachStatus() {
    QFETCH(QString, status);
    QFETCH(int, step);
    QFETCH(QString, timeColumn);
    QFETCH(bool, changeable);
    QCOMPARE(road::changeable(status), changeable);
    const std::optional<road::Step> next = road::nextStep(status);
    QCOMPARE(next ? int(*next) : -1, step);
    if (next)
        QCOMPARE(road::stepTimeColumn(*next), timeColumn);
}

void TestBillRules::stepsTakeTheirTime() {
    TestDatabase t;
    const qint64 ticket = waitingTicket(t, QStringLiteral("上海"));
    road::BillDraft draft = *road::BillDraft::create(t.db());
    draft.addTickets({ticket});
    QVERIFY(draft.save(t.db(), t.session(), test::typedBill()));
    const int bill = draft.billId();
    const QDateTime left = QDateTime::currentDateTime().addSecs(3600),
                    arrived = left.addSecs(2 * 86400 + 1800);
    using Step = road::Step;
    // the moment a step recorded, in the column it names, to the minute as it is typed
    const auto recorded = [&](Step s) {
        return Dialect::dateFrom(
                   t.db().scalar(QStringLiteral("SELECT %1 FROM Move_order WHERE Move_ID = ?")
                                     .arg(road::stepTimeColumn(s)),
                                 {bill}))
            .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    const auto minute = [](const QDateTime& d) {
        return d.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };

    // each step only from the status that leads to it, refused with the guard's words otherwise
    QString error;
    QVERIFY(!road::takeStep(t.db(), t.session(), bill, Step::Complete, arrived, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(road::stepRefusal(t.db(), bill, Step::Complete).isEmpty(), false);
    QVERIFY(road::stepRefusal(t.db(), bill, Step::Depart).isEmpty());
    error.clear();
    QVERIFY2(road::takeStep(t.db(), t.session(), bill, Step::Depart, left, &error),
             qPrintable(error));
    QCOMPARE(road::billState(t.db(), bill).status, status::Departed);
    QCOMPARE(recorded(Step::Depart), minute(left));
    QVERIFY(!road::stepRefusal(t.db(), bill, Step::Depart).isEmpty());
    QVERIFY2(road::takeStep(t.db(), t.session(), bill, Step::Complete, arrived, &error),
             qPrintable(error));
    QCOMPARE(road::billState(t.db(), bill).status, status::Completed);
    QCOMPARE(recorded(Step::Complete), minute(arrived));
    QCOMPARE(recorded(Step::Depart), minute(left));
    QCOMPARE(ticketStatus(t, ticket), status::Arrived);
    QVERIFY(!road::nextStep(road::billState(t.db(), bill).status));
}

// All of a draft's tickets taken off at once (its place changed): none stays, whichever
// way they came on.
void TestBillRules::everyTicketOff() {
    road::BillDraft draft;
    QCOMPARE(draft.addTickets({5, 8, 17, 20}), 4);
    QCOMPARE(draft.removeTickets(draft.tickets()), 4);
    QCOMPARE(draft.tickets(), QList<qint64>());
    QCOMPARE(draft.lineCount(), 0);
}

// However a ticket came on (a window that forgot the loading rule, a ticket whose place changed
// since), a bill is stored with tickets of its own place only; a refused save writes nothing.
void TestBillRules::saveKeepsToItsPlace() {
    TestDatabase t;
    const qint64 shanghai = waitingTicket(t, QStringLiteral("上海"));
    const qint64 guangzhou = waitingTicket(t, QStringLiteral("广州"));
    const road::Bill b = billWith(QStringLiteral("receAddr=上海"));
    const auto bills = [&] { return t.db().scalar("SELECT COUNT(*) FROM Move_order").toInt(); };
    const auto number = [&](qint64 ticket) { // the ticket's number, as the message names it
        return t.db()
            .scalar("SELECT ticket_no FROM P_Task_ticket WHERE ticket_id = ?", {ticket})
            .toString();
    };
    const int before = bills();

    // a new bill with another place's ticket put on beside its own
    road::BillDraft draft = *road::BillDraft::create(t.db());
    draft.addTickets({shanghai, guangzhou});
    QString err;
    QVERIFY(!draft.save(t.db(), t.session(), b, &err));
    QVERIFY2(err.contains(QStringLiteral("作业票 %1 的收货地是 广州，不是运输单的收货地 上海")
                              .arg(number(guangzhou))),
             qPrintable(err));
    QCOMPARE(bills(), before);
    QCOMPARE(ticketStatus(t, shanghai), status::Unprocessed);
    QCOMPARE(ticketStatus(t, guangzhou), status::Unprocessed);

    // saved with its own place's ticket; then that ticket's place changes and an edit is refused
    draft.removeTickets({guangzhou});
    QVERIFY2(draft.save(t.db(), t.session(), b, &err), qPrintable(err));
    QCOMPARE(ticketStatus(t, shanghai), status::Processed);
    QCOMPARE(ticketStatus(t, guangzhou), status::Unprocessed);
    QVERIFY(t.db().exec("UPDATE P_Task_ticket SET Rece_addr = ? WHERE ticket_id = ?",
                        {QStringLiteral("广州"), shanghai}));
    road::BillDraft edit = road::BillDraft::load(t.db(), draft.billId());
    err.clear();
    QVERIFY(!edit.save(t.db(), t.session(), billWith("receAddr=上海;truckNo=沪C24680"), &err));
    QVERIFY2(err.contains(QStringLiteral("作业票 %1 的收货地是 广州").arg(number(shanghai))),
             qPrintable(err));
    QCOMPARE(t.db()
                 .scalar("SELECT truck_no FROM Move_order WHERE Move_ID = ?", {draft.billId()})
                 .toString(),
             b.truckNo);
}

QTEST_GUILESS_MAIN(TestBillRules)
#include "tst_bill_rules.moc"
