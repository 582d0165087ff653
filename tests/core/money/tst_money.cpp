/*
 * Tests the money flow in integer fen: collection at handover, the clerk's daily settlement,
 * finance's confirmation, remittance to the sending station, its confirmation there, and payment
 * to shippers. Arrived prepares notes sent from 北京 and confirmed at 上海, optionally with a 代收货款
 * amount and a 3.50 fee each. Before each step the tests switch the acting person with actAs and
 * the place with test::workAt. Results are read back through money:: queries, direct SELECTs and
 * audit_log counts. Threads on their own connections race two settlements and two remittances, and
 * the server's plan and settings are checked.
 */
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <atomic>

#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "core/money/collections.h"
#include "core/workflow/pieces.h"
#include "core/workflow/receiving.h"
#include "core/workflow/road.h"
#include "support/road_fixture.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::TypedNote;

namespace {

const QString kShanghai = QStringLiteral("上海");
const QString kBeijing = QStringLiteral("北京");

// Cash is the default method and the reference is empty; overpaid keeps its default and is set by
// the caller where needed.
money::Payment pay(const QString& kind, const QString& amount,
                   const QString& how = money::method::Cash, const QString& reference = {}) {
    money::Payment p;
    p.kind = kind;
    p.amount = amount;
    p.method = how;
    p.reference = reference;
    return p;
}

// The signer is fixed. An empty payment list means nothing is collected at that handover.
receiving::Handover handover(qint64 note, int pieces, const QList<money::Payment>& payments = {}) {
    receiving::Handover h;
    h.noteId = note;
    h.pieces = pieces;
    h.signer = QStringLiteral("周敏");
    h.payments = payments;
    return h;
}

// Keeps the same session object and only replaces its person with the one a fresh session for that
// login and role holds, so later calls through session() act as that person.
void actAs(TestDatabase& t, const QString& login, Role role) {
    t.session().setPerson(test::sessionOf(login, role).person());
}

// Reads the 代收货款 state of one note from note_cod.
QString codState(TestDatabase& t, qint64 note) {
    return t.db()
        .scalar(QStringLiteral("SELECT state FROM note_cod WHERE Otrans_id = ?"), {note})
        .toString();
}

// Notes from 北京 that arrived at 上海, ready to hand over; the program at 上海.
struct Arrived {
    // Makes every note first. A cod is set only where cods has a non-empty entry at the same
    // index, each with a 3.50 fee. All notes then depart on one bill, and arrival is confirmed at
    // 上海.
    explicit Arrived(TestDatabase& t, const QList<TypedNote>& typed,
                     const QList<QString>& cods = {}) {
        for (int i = 0; i < typed.size(); ++i) {
            notes << test::makeNote(t, typed[i]);
            if (i < cods.size() && !cods[i].isEmpty())
                money::setCod(t.db(), t.session(), notes.last(), cods[i], QStringLiteral("3.50"));
        }
        bill = test::departedBill(t, notes);
        test::workAt(t, kShanghai);
        QString err;
        // A failed arrival only logs a warning, so the test fails later at its own checks.
        if (!receiving::ArrivalCheck::load(t.db(), bill)
                 ->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err))
            qWarning("arrival: %s", qPrintable(err));
    }
    QList<qint64> notes;
    int bill = 0;
};

} // namespace

class TestMoney : public QObject {
    Q_OBJECT
private slots:
    void amountsToTheFen_data();
    void amountsToTheFen();
    void sumsStayExact();
    void aDayAtTwoStations();
    void refusals_data();
    void refusals();
    void twoSettlementsOfTheSameRows();
    void booksReadTheirNotesFromOneIndex();
    void serverCompilesNoStatement();
};

// Worked examples: 12.3 is 1230 fen, blanks around " 100 " are trimmed to give 10000, and "7."
// with nothing after the point is 700. Each refusal row gives a word the message must contain.
void TestMoney::amountsToTheFen_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("fen");
    QTest::addColumn<QString>("says");
    QTest::newRow("yuan and jiao") << "12.3" << qint64(1230) << "";
    QTest::newRow("fen") << "0.05" << qint64(5) << "";
    QTest::newRow("whole") << " 100 " << qint64(10000) << "";
    QTest::newRow("a point and nothing") << "7." << qint64(700) << "";
    QTest::newRow("three decimals") << "1.234" << qint64(0) << "两位小数";
    QTest::newRow("negative") << "-1" << qint64(0) << "负数";
    QTest::newRow("letters") << "12元" << qint64(0) << "不是金额";
    QTest::newRow("exponent") << "1e3" << qint64(0) << "不是金额";
    QTest::newRow("empty") << "" << qint64(0) << "请填写";
}

void TestMoney::amountsToTheFen() {
    QFETCH(QString, text);
    QFETCH(qint64, fen);
    QFETCH(QString, says);
    QString err;
    // The label is passed so that every refusal message names the field it belongs to.
    const std::optional<qint64> got = money::parseFen(text, QStringLiteral("实收运费"), &err);
    if (says.isEmpty()) {
        QVERIFY2(got, qPrintable(err));
        QCOMPARE(*got, fen);
        // fenText of the parsed value parses back to the same fen, so formatting and parsing agree
        // for every accepted row.
        QCOMPARE(money::parseFen(money::fenText(fen), QString()), got);
    } else {
        QVERIFY(!got);
        QVERIFY2(err.contains(says) && err.contains(QStringLiteral("实收运费")), qPrintable(err));
    }
    // fenText writes negatives with a sign and two decimals, even though parseFen refuses a
    // negative text.
    QCOMPARE(money::fenText(-5), QStringLiteral("-0.05"));
    QCOMPARE(money::fenText(123456), QStringLiteral("1234.56"));
}

// A thousand payments of 0.10 and 0.20 add up to 150.00 exactly, in the settlement and the books.
void TestMoney::sumsStayExact() {
    TestDatabase t;
    // One note with 150 yuan of cod and the 3.50 fee Arrived sets.
    Arrived a(t, {TypedNote{2}}, {QStringLiteral("150")});
    const qint64 note = a.notes.first();
    {
        // All 1000 collections run inside one Transaction and are kept only by commit.
        Transaction unit(t.db());
        QString err;
        // Odd i pays 0.20 and even i pays 0.10, so 500 × 10 fen + 500 × 20 fen = 15000 fen, the
        // full 150.00, leaving nothing due.
        for (int i = 0; i < 1000; ++i)
            QVERIFY2(money::collect(t.db(), t.session(), note,
                                    {pay(money::kind::Cod,
                                         i % 2 ? QStringLiteral("0.20") : QStringLiteral("0.10"))},
                                    false, {}, &err),
                     qPrintable(err));
        QVERIFY(unit.commit());
    }
    QCOMPARE(money::dueOf(t.db(), note).codFen, qint64(0));
    QCOMPARE(codState(t, note), money::codState::Collected);
    QString err;
    // Settles under the session person's login, or under a fixed name when that login is empty.
    const std::optional<qint64> s =
        money::settle(t.db(), t.session(),
                      t.session().person().login.isEmpty() ? QStringLiteral("(系统)")
                                                           : t.session().person().login,
                      &err);
    QVERIFY2(s, qPrintable(err));
    QCOMPARE(
        t.db().scalar("SELECT cod_fen FROM settlement WHERE settlement_id = ?", {*s}).toLongLong(),
        qint64(15000));
    qint64 cash = 0;
    // dayCash for 上海 today must add up to the same 15000 fen across its lines.
    for (const money::CashLine& l : money::dayCash(t.db(), kShanghai, QDate::currentDate()))
        cash += l.codFen;
    QCOMPARE(cash, qint64(15000));
}

// 北京 sends five notes: three 货到付, two with 代收货款. 上海 collects at the handover (cash
// and a transfer), the clerk settles, 财务 takes it in and remits to 北京; 北京 confirms and
// pays the shippers. The books agree with a count by hand.
void TestMoney::aDayAtTwoStations() {
    TestDatabase t;
    const QString collect = QStringLiteral("货到付");
    // Freight to collect is 200, 80.5 and 0.1 yuan: 20000 + 8050 + 10 = 28060 fen. The cod on the
    // last two notes is 1000 and 2500.55 yuan: 100000 + 250055 = 350055 fen.
    Arrived a(t,
              {TypedNote{2, "周敏", "13900000001", collect, kShanghai, "京华电子", "200"},
               TypedNote{1, "陈立", "13900000002", collect, kShanghai, "京华电子", "80.5"},
               TypedNote{3, "何静", "13900000003", collect, kShanghai, "燕山商贸", "0.1"},
               TypedNote{1, "吴刚", "13900000004", "预付", kShanghai, "京华电子", "0"},
               TypedNote{2, "赵云", "13900000005", "现金付", kShanghai, "燕山商贸", "0"}},
              {QString(), QString(), QString(), QStringLiteral("1000"), QStringLiteral("2500.55")});
    const QList<qint64>& n = a.notes;
    QCOMPARE(money::dueOf(t.db(), n[0]).freightFen, qint64(20000));
    QCOMPARE(money::dueOf(t.db(), n[3]).codFen, qint64(100000));
    QCOMPARE(money::dueOf(t.db(), n[3]).freightFen, qint64(0)); // paid ahead
    QCOMPARE(pieces::labelsOfNote(t.db(), n[3]).first().cod,
             QStringLiteral("1000.00")); // the labels say so
    QVERIFY(pieces::labelsOfNote(t.db(), n[0]).first().cod.isEmpty());

    // the clerk at 上海 hands over and collects
    actAs(t, QStringLiteral("shen"), Role::Dispatch);
    QString err;
    // Six handovers, with the third note handed over in two parts (1, then 2 of its 3 pieces).
    // Counting payments gives 1 + 1 + 0 + 1 + 1 + 2 = 6 lines, and five handovers that paid
    // something.
    const struct {
        int note, pieces;
        QList<money::Payment> paid;
    } handovers[] = {
        {0, 2, {pay(money::kind::Freight, "200")}},
        {1, 1, {pay(money::kind::Freight, "80.50", "微信", "WX20261213001")}},
        {2, 1, {}}, // part of the goods now, the money with the rest
        {2, 2, {pay(money::kind::Freight, "0.10")}},
        {3, 1, {pay(money::kind::Cod, "1000", "转账", "ICBC-7781")}},
        {4,
         2,
         {pay(money::kind::Cod, "2000"), pay(money::kind::Cod, "500.55", "支付宝", "ALI-5521")}},
    };
    // handedOverAny turns true once the third note's first, partial handover is done.
    QVERIFY(!receiving::handedOverAny(t.db(), n[2]));
    for (const auto& h : handovers)
        QVERIFY2(
            receiving::handOver(t.db(), t.session(), handover(n[h.note], h.pieces, h.paid), &err),
            qPrintable(err));
    QVERIFY(receiving::handedOverAny(t.db(), n[2]));
    // what each consignee paid, all handovers together (the 0.10 came with the second)
    using Paid = QList<QPair<QString, qint64>>;
    // collectedByKind sums by kind across handovers. The third note has 10 fen of freight; the
    // fifth has 200000 + 50055 = 250055 fen of cod, paid by two methods.
    QCOMPARE(money::collectedByKind(t.db(), n[2]), (Paid{{money::kind::Freight, 10}}));
    QCOMPARE(money::collectedByKind(t.db(), n[4]), (Paid{{money::kind::Cod, 250055}}));
    // Every note ends Completed, including the one handed over in two parts.
    for (qint64 note : n)
        QCOMPARE(t.db()
                     .scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = ?", {note})
                     .toString(),
                 status::Completed);
    QCOMPARE(codState(t, n[3]), money::codState::Collected);
    QCOMPARE(codState(t, n[4]), money::codState::Collected);

    // the day's cash by clerk and method, as counted by hand
    QMap<QString, qint64> byMethod;
    for (const money::CashLine& l : money::dayCash(t.db(), kShanghai, QDate::currentDate())) {
        QCOMPARE(l.clerk, QStringLiteral("shen"));
        byMethod[l.method] += l.freightFen + l.codFen;
    }
    // Cash is 20000 (first note) + 10 (third) + 200000 (the fifth's cash part) = 220010. Each
    // other method carries one payment.
    QCOMPARE(
        byMethod,
        (QMap<QString, qint64>{
            {"现金", 20000 + 10 + 200000}, {"微信", 8050}, {"转账", 100000}, {"支付宝", 50055}}));

    // 日结 by the clerk, 交款确认 by 财务
    const std::optional<qint64> day =
        money::settle(t.db(), t.session(), QStringLiteral("shen"), &err);
    QVERIFY2(day, qPrintable(err));
    // settledByMethod may give several pairs for one method, so they are summed per method before
    // comparing.
    QMap<QString, qint64> settledByMethod;
    for (const auto& [method, fen] : money::settledByMethod(t.db(), *day))
        settledByMethod[method] += fen;
    QCOMPARE(settledByMethod, byMethod); // the day settled is the day counted
    QSqlQuery s = t.db().select(
        "SELECT freight_fen, cod_fen, lines, state, clerk FROM settlement WHERE settlement_id = ?",
        {*day});
    QVERIFY(s.next());
    // The settlement row holds the worked totals: freight 28060, cod 350055, 6 lines, still
    // waiting for finance.
    QCOMPARE(s.value(0).toLongLong(), qint64(28060));
    QCOMPARE(s.value(1).toLongLong(), qint64(350055));
    QCOMPARE(s.value(2).toInt(), 6);
    QCOMPARE(s.value(3).toString(), money::settlementState::Waiting);
    // Settling moves cod from Collected to Settled, after which the clerk has no unsettled rows
    // left.
    QCOMPARE(codState(t, n[4]), money::codState::Settled);
    QVERIFY(money::unsettled(t.db(), QStringLiteral("shen")).isEmpty());
    actAs(t, QStringLiteral("cai"), Role::Finance);
    // A remittance can take the money only after this confirmation; the remitUnconfirmed refusal
    // shows the opposite case.
    QVERIFY2(money::confirmSettlement(t.db(), t.session(), *day, &err), qPrintable(err));

    // 返款 to 北京, confirmed there, and the shippers paid less their fees (3.50 a note)
    const auto balanceWith = [&](const QString& place, const QString& other) {
        for (const money::StationBalance& b : money::stationBalances(t.db(), place))
            if (b.place == other)
                return b;
        return money::StationBalance{};
    };
    // The same 350055 fen shows from both sides: 上海 owes it and 北京 is owed it.
    QCOMPARE(balanceWith(kShanghai, kBeijing).weOweFen, qint64(350055));
    QCOMPARE(balanceWith(kBeijing, kShanghai).theyOweFen, qint64(350055));
    const std::optional<qint64> remit =
        money::makeRemittance(t.db(), t.session(), kBeijing, "转账", "BOC-0099", &err);
    QVERIFY2(remit, qPrintable(err));
    // Once remitted, the sum moves from owed to in transit.
    QCOMPARE(balanceWith(kShanghai, kBeijing).inTransitFen, qint64(350055));
    QCOMPARE(
        t.db().scalar("SELECT fen FROM remittance WHERE remittance_id = ?", {*remit}).toLongLong(),
        qint64(350055));
    QCOMPARE(codState(t, n[3]), money::codState::Remitted);
    test::workAt(t, kBeijing);
    actAs(t, QStringLiteral("qian"), Role::Finance);
    QVERIFY(money::shippersToPay(t.db(), kBeijing).isEmpty()); // nothing arrived yet
    // Confirmed with the full 3500.55, which matches the remitted fen, so no note on a difference
    // is needed.
    QVERIFY2(money::confirmRemittance(t.db(), t.session(), *remit, "3500.55", {}, &err),
             qPrintable(err));
    QCOMPARE(money::shippersToPay(t.db(), kBeijing), QStringList({"京华电子", "燕山商贸"}));
    // the remittance's notes, each with its amount, fee and what was collected for it
    const QList<money::CodNoteLine> remitted =
        money::codNotesOf(t.db(), money::CodBatch::Remittance, *remit);
    // The remittance carries both cod notes, each with a fee of 350 fen from the 3.50 that Arrived
    // set.
    QCOMPARE(remitted.size(), 2);
    QCOMPARE(remitted[0].noteId, n[3]);
    QCOMPARE(remitted[0].consignee, QStringLiteral("吴刚"));
    QCOMPARE(remitted[1].shipper, QStringLiteral("燕山商贸"));
    QCOMPARE(remitted[1].amountFen, qint64(250055));
    QCOMPARE(remitted[1].collectedFen, qint64(250055));
    QCOMPARE(remitted[1].feeFen, qint64(350));
    QCOMPARE(balanceWith(kBeijing, kShanghai).theyOweFen,
             qint64(0)); // nothing between them any more
    QCOMPARE(codState(t, n[4]), money::codState::Received);
    // Pays the fifth note's shipper 250055 − 350 = 249705 fen, the collected amount less its fee.
    const std::optional<qint64> paid = money::payShipper(
        t.db(), t.session(), "燕山商贸", money::method::Cash, {}, "燕山商贸 李会计", &err);
    QVERIFY2(paid, qPrintable(err));
    QCOMPARE(money::paidOutFen(t.db(), *paid), qint64(250055 - 350));
    // The other shipper stays payable until it is paid.
    QCOMPARE(money::shippersToPay(t.db(), kBeijing), QStringList({"京华电子"}));
    const QList<money::CodNoteLine> paidNotes =
        money::codNotesOf(t.db(), money::CodBatch::Payment, *paid);
    QCOMPARE(paidNotes.size(), 1);
    QCOMPARE(paidNotes[0].noteId, n[4]);
    QCOMPARE(
        t.db().scalar("SELECT fen FROM cod_payment WHERE payment_id = ?", {*paid}).toLongLong(),
        qint64(250055 - 350));
    QCOMPARE(codState(t, n[4]), money::codState::Paid);
    // The fourth note stays Received, since its shipper has not been paid.
    QCOMPARE(codState(t, n[3]), money::codState::Received);

    // the books: 京华电子 is still owed its 1000 less the fee, 燕山商贸 nothing
    QMap<QString, money::ShipperBook> books;
    // The range runs from yesterday to today.
    for (const money::ShipperBook& b : money::shipperBooks(
             t.db(), kBeijing, QDate::currentDate().addDays(-1), QDate::currentDate()))
        books[b.shipper] = b;
    QCOMPARE(books["京华电子"].collectedFen, qint64(100000));
    // The unpaid shipper is owed what was collected less the fee: 100000 − 350 = 99650 fen.
    QCOMPARE(books["京华电子"].owedFen(), qint64(100000 - 350));
    QCOMPARE(books["燕山商贸"].paidFen, qint64(250055 - 350));
    QCOMPARE(books["燕山商贸"].owedFen(), qint64(0));
    // each step in the change log
    for (const char* table : {"settlement", "remittance", "cod_payment"})
        QVERIFY2(t.count("audit_log", "table_name = ?", {QString::fromLatin1(table)}) >= 1, table);
    QCOMPARE(t.count("audit_log", "action = '收款'"), 5); // one handover paid nothing
}

// Each row names a step for refusals() to run and a phrase the refusal message must contain.
void TestMoney::refusals_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("says");
    QTest::newRow("negative amount") << "negative"
                                     << "不能是负数";
    QTest::newRow("three decimals") << "decimals"
                                    << "两位小数";
    // Freight due is 200.00, so 200.01 is one fen too much.
    QTest::newRow("more than is due") << "over"
                                      << "只应收 200.00 元";
    QTest::newRow("overpaid without a reason") << "overNoReason"
                                               << "多收运费要写明原因";
    QTest::newRow("transfer without its number") << "noReference"
                                                 << "转账要填写流水号";
    QTest::newRow("goods out, money not in") << "short"
                                             << "还有运费 200.00 元没有收";
    QTest::newRow("a dispatcher lets money go") << "shortByDispatcher"
                                                << "要由管理员或财务同意";
    QTest::newRow("another clerk's rows") << "othersRows"
                                          << "只能结自己的账";
    QTest::newRow("nothing to settle") << "nothingToSettle"
                                       << "没有未结账的收款";
    QTest::newRow("settlement confirmed twice") << "confirmTwice"
                                                << "已由 cai 已确认";
    QTest::newRow("returned without a reason") << "returnNoReason"
                                               << "退回日结单要写明原因";
    QTest::newRow("remitted before it is taken in") << "remitUnconfirmed"
                                                    << "没有可返给北京的代收货款";
    QTest::newRow("remitted twice") << "remitTwice"
                                    << "没有可返给北京的代收货款";
    QTest::newRow("paid before it arrived") << "payEarly"
                                            << "没有可付给燕山商贸的代收货款";
    QTest::newRow("received differs without a word") << "receivedDiffers"
                                                     << "请写明差异";
    QTest::newRow("cod changed once collected") << "codAfterCollection"
                                                << "不能再改";
    QTest::newRow("fee above the amount") << "feeAbove"
                                          << "大于代收货款";
}

void TestMoney::refusals() {
    QFETCH(QString, step);
    QFETCH(QString, says);
    TestDatabase t;
    // Two notes: one with 200 yuan of freight to collect, and one with no freight to collect and a
    // 100 yuan cod.
    Arrived a(t,
              {TypedNote{1, "周敏", "13900000001", "货到付", kShanghai, "京华电子", "200"},
               TypedNote{1, "赵云", "13900000005", "现金付", kShanghai, "燕山商贸", "0"}},
              {QString(), QStringLiteral("100")});
    const qint64 freightNote = a.notes[0], codNote = a.notes[1];
    actAs(t, QStringLiteral("shen"), Role::Dispatch);
    QString err;
    // the steps before the one refused
    const auto collectAll = [&] {
        QVERIFY2(receiving::handOver(t.db(), t.session(),
                                     handover(codNote, 1, {pay(money::kind::Cod, "100")}), &err),
                 qPrintable(err));
    };
    // Settles the clerk's rows, switches to finance and confirms. Neither result is checked here;
    // a failed settle yields id 0.
    const auto settleAndConfirm = [&]() -> qint64 {
        const qint64 id = money::settle(t.db(), t.session(), "shen", &err).value_or(0);
        actAs(t, "cai", Role::Finance);
        money::confirmSettlement(t.db(), t.session(), id, &err);
        return id;
    };
    // Collection rows before the step, compared afterwards for the steps that must write nothing.
    const int collections = t.count("collection");
    // Starts true, so a step name that no branch handles counts as done and fails the check below.
    bool done = true;
    if (step == "negative")
        done = bool(receiving::handOver(
            t.db(), t.session(), handover(freightNote, 1, {pay(money::kind::Freight, "-200")}),
            &err));
    else if (step == "decimals")
        done = bool(receiving::handOver(
            t.db(), t.session(), handover(freightNote, 1, {pay(money::kind::Freight, "200.001")}),
            &err));
    else if (step == "over")
        done = bool(receiving::handOver(
            t.db(), t.session(), handover(freightNote, 1, {pay(money::kind::Freight, "200.01")}),
            &err));
    else if (step == "overNoReason") {
        money::Payment p = pay(money::kind::Freight, "210");
        // Overpaying 210 against 200 is marked, but no reason is given.
        p.overpaid = true;
        done = bool(receiving::handOver(t.db(), t.session(), handover(freightNote, 1, {p}), &err));
    } else if (step == "noReference")
        done = bool(receiving::handOver(
            t.db(), t.session(),
            handover(freightNote, 1, {pay(money::kind::Freight, "200", "转账")}), &err));
    else if (step == "short")
        done = bool(receiving::handOver(t.db(), t.session(), handover(freightNote, 1), &err));
    else if (step == "shortByDispatcher") {
        // Pays 150 of 200 and gives a reason for the shortfall; a Dispatch role still cannot let
        // the rest go.
        receiving::Handover h = handover(freightNote, 1, {pay(money::kind::Freight, "150")});
        h.shortfallReason = QStringLiteral("老客户，下次补");
        done = bool(receiving::handOver(t.db(), t.session(), h, &err));
    } else if (step == "othersRows") {
        collectAll();
        // A different dispatch login tries to settle the first clerk's rows.
        actAs(t, "zhou", Role::Dispatch);
        done = bool(money::settle(t.db(), t.session(), "shen", &err));
    } else if (step == "nothingToSettle")
        done = bool(money::settle(t.db(), t.session(), "shen", &err));
    else if (step == "confirmTwice") {
        collectAll();
        const qint64 id = settleAndConfirm();
        done = money::confirmSettlement(t.db(), t.session(), id, &err);
    } else if (step == "returnNoReason") {
        collectAll();
        const qint64 id = money::settle(t.db(), t.session(), "shen", &err).value_or(0);
        actAs(t, "cai", Role::Finance);
        // A reason of blanks counts as none.
        done = money::returnSettlement(t.db(), t.session(), id, "  ", &err);
    } else if (step == "remitUnconfirmed") {
        collectAll();
        // Settled but not confirmed by finance, so nothing is remittable yet.
        money::settle(t.db(), t.session(), "shen", &err);
        actAs(t, "cai", Role::Finance);
        done = bool(
            money::makeRemittance(t.db(), t.session(), kBeijing, money::method::Cash, {}, &err));
    } else if (step == "remitTwice") {
        collectAll();
        settleAndConfirm();
        QVERIFY2(
            money::makeRemittance(t.db(), t.session(), kBeijing, money::method::Cash, {}, &err),
            qPrintable(err));
        // The first remittance took everything, so the second finds nothing.
        done = bool(
            money::makeRemittance(t.db(), t.session(), kBeijing, money::method::Cash, {}, &err));
    } else if (step == "payEarly") {
        collectAll();
        settleAndConfirm();
        QVERIFY2(
            money::makeRemittance(t.db(), t.session(), kBeijing, money::method::Cash, {}, &err),
            qPrintable(err));
        // Remitted but not yet confirmed at 北京, so there is nothing to pay the shipper.
        test::workAt(t, kBeijing);
        done = bool(money::payShipper(t.db(), t.session(), "燕山商贸", money::method::Cash, {},
                                      "李会计", &err));
    } else if (step == "receivedDiffers") {
        collectAll();
        settleAndConfirm();
        const qint64 remit =
            money::makeRemittance(t.db(), t.session(), kBeijing, money::method::Cash, {}, &err)
                .value_or(0);
        test::workAt(t, kBeijing);
        // Confirms 99 against the 100 remitted, with nothing written about the difference.
        done = money::confirmRemittance(t.db(), t.session(), remit, "99", {}, &err);
    } else if (step == "codAfterCollection") {
        collectAll();
        actAs(t, "lu", Role::Entry);
        // Once collected, the cod amount is fixed, so an entry clerk's change to 120 is refused.
        done = money::setCod(t.db(), t.session(), codNote, "120", "2", &err);
    } else if (step == "feeAbove") {
        actAs(t, "lu", Role::Entry);
        // A fee of 10.01 on a cod of 10.00 is refused.
        done = money::setCod(t.db(), t.session(), freightNote, "10", "10.01", &err);
    }
    QVERIFY2(!done, qPrintable(step));
    QVERIFY2(err.contains(says), qPrintable(err));
    // These steps are refused inside handOver, so no collection row may appear.
    if (step == "negative" || step == "decimals" || step == "over" || step == "short" ||
        step == "noReference")
        QCOMPARE(t.count("collection"), collections);
    // Whatever step ran, the freight note must still be Arrived, since none of its handovers went
    // through.
    QCOMPARE(t.db()
                 .scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = ?", {freightNote})
                 .toString(),
             status::Arrived);
}

// Two programs of the same clerk press 结账 at once: one settlement takes the rows.
void TestMoney::twoSettlementsOfTheSameRows() {
    TestDatabase t;
    Arrived a(t, {TypedNote{1, "周敏", "13900000001", "货到付", kShanghai, "京华电子", "200"}});
    actAs(t, "shen", Role::Dispatch);
    QString err;
    QVERIFY2(receiving::handOver(t.db(), t.session(),
                                 handover(a.notes[0], 1, {pay(money::kind::Freight, "200")}), &err),
             qPrintable(err));
    // Each thread builds its own Database from these settings, since a Qt SQL connection is used
    // only from the thread that made it.
    const DatabaseSettings settings = t.db().settings();
    std::atomic<int> made{0};
    QStringList refusals;
    QMutex m;
    // Both threads write to the success count and the refusal list, so the count is atomic and the
    // list is guarded by the mutex.
    const auto clerk = [&] {
        Database db(settings);
        db.open();
        const Session shen = test::sessionOf("shen", Role::Dispatch);
        QString why;
        if (money::settle(db, shen, "shen", &why))
            ++made;
        else {
            QMutexLocker lock(&m);
            refusals << why;
        }
    };
    // Each QThread runs the lambda once; unique_ptr deletes both after the waits.
    std::unique_ptr<QThread> one(QThread::create(clerk)), two(QThread::create(clerk));
    one->start();
    two->start();
    // Waits up to 20 s per thread, so a deadlock fails the test instead of hanging it.
    QVERIFY(one->wait(20000) && two->wait(20000));
    QCOMPARE(made.load(), 1);
    QCOMPARE(refusals.size(), 1);
    QCOMPARE(t.count("settlement"), 1);
    // The winning settlement took every collection row; none is left without a settlement.
    QCOMPARE(t.count("collection", "settlement_id IS NULL"), 0);

    // and two of 财务's programs remit the same money at once: one list takes it
    test::workAt(t, kBeijing);
    t.session().setPerson(Actor{}); // the note and its bill made at 北京 as before
    // A second note with a 300 yuan cod, settled and confirmed below so there is money to remit.
    Arrived more(t, {TypedNote{1, "陈立", "13900000002", "现金付", kShanghai, "燕山商贸", "0"}},
                 {QStringLiteral("300")});
    actAs(t, "shen", Role::Dispatch);
    QVERIFY2(receiving::handOver(t.db(), t.session(),
                                 handover(more.notes[0], 1, {pay(money::kind::Cod, "300")}), &err),
             qPrintable(err));
    const qint64 day = money::settle(t.db(), t.session(), "shen", &err).value_or(0);
    actAs(t, "cai", Role::Finance);
    QVERIFY2(money::confirmSettlement(t.db(), t.session(), day, &err), qPrintable(err));
    const DatabaseSettings here = t.db().settings();
    // The same count and list are reset for the second race.
    made = 0;
    refusals.clear();
    const auto finance = [&] {
        Database db(here);
        db.open();
        const Session cai = test::sessionOf("cai", Role::Finance);
        QString why;
        if (money::makeRemittance(db, cai, kBeijing, money::method::Cash, {}, &why))
            ++made;
        else {
            QMutexLocker lock(&m);
            refusals << why;
        }
    };
    std::unique_ptr<QThread> three(QThread::create(finance)), four(QThread::create(finance));
    three->start();
    four->start();
    QVERIFY(three->wait(20000) && four->wait(20000));
    QCOMPARE(made.load(), 1);
    QCOMPARE(t.count("remittance"), 1);
    // The losing thread may be refused with either of two messages; either one passes.
    QVERIFY2(refusals.size() == 1 &&
                 (refusals.first().contains("返过") || refusals.first().contains("没有可返")),
             qPrintable(refusals.join(" / ")));
}

// 代收货款台账 over a year is a third of a busy history: the sending place's notes of the range
// and their shippers come from one index alone, not each from the table.
void TestMoney::booksReadTheirNotesFromOneIndex() {
    TestDatabase t;
    Database& db = t.db();
    if (test::onServer()) {
        // a handful of rows are read faster whole: ask for the plan a big table would get
        QVERIFY(db.exec("SET enable_seqscan = off"));
        QVERIFY(db.exec("SET enable_bitmapscan = off"));
    }
    const QDate today = QDate::currentDate();
    QString error;
    // The range runs from a year back to the start of tomorrow, exclusive, so it ends with today.
    const QStringList plan = queryPlan(
        db,
        PageStatement{
            "SELECT o.Otrans_id, o.Send_name FROM O_Trans_order o WHERE o.Send_addr = ? AND "
            "o.Is_date >= ? AND o.Is_date < ?",
            {kBeijing, db.dayStart(today.addYears(-1)), db.dayStart(today.addDays(1))}},
        &error);
    QVERIFY2(!plan.isEmpty(), qPrintable(error));
    const QString all = plan.join(' ');
    // The server and the embedded engine name the covering index in their own plan wording, so
    // each is matched separately.
    if (test::onServer())
        QVERIFY2(all.contains(QRegularExpression("Index Only Scan using ix_note_sender_date")),
                 qPrintable(all));
    else
        QVERIFY2(all.contains("USING COVERING INDEX ix_note_sender_date"), qPrintable(all));
}

// A year's book is costed high enough for the server to compile it, which takes longer than
// running it: the program's sessions leave that off.
void TestMoney::serverCompilesNoStatement() {
    if (!test::onServer())
        QSKIP("a server's setting");
    TestDatabase t;
    // SHOW jit reads the setting of the session the program opened, which must be off.
    QCOMPARE(t.db().scalar("SHOW jit").toString(), QStringLiteral("off"));
}

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
