/*
 * Tests the arrival and hand-over workflow at a receiving station against a fresh test database
 * per case. Each case builds consignment notes, departs them on transport bills, switches the
 * session to Shanghai, and then drives `receiving` calls: the arrival check (scanning, counting,
 * confirming), hand-overs in whole or in parts, notice lists and search, and exceptions with their
 * closing. The database tables are read back directly to check statuses, counted lines, exceptions
 * and audit rows. Most steps need the order the tests follow: a bill must be departed and its
 * arrival confirmed before its notes can be handed over.
 */
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <atomic>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/workflow/bill_lines.h"
#include "core/workflow/consignment.h"
#include "core/workflow/receiving.h"
#include "core/workflow/road.h"
#include "support/road_fixture.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

namespace {

const QString kBeijing = QStringLiteral("北京");
const QString kShanghai = QStringLiteral("上海");

// Every note is made for Shanghai and paid in cash unless the caller says otherwise, so the
// hand-over tests only change the destination for the case about another place's note.
qint64 makeNote(TestDatabase& t, int pieces, const QString& consignee, const QString& phone,
                const QString& payType = QStringLiteral("现金付"),
                const QString& place = kShanghai) {
    return test::makeNote(t, {pieces, consignee, phone, payType, place});
}
using test::departedBill;
// Sets the test session's working place to Shanghai, the destination of the default notes, so that
// the receiving calls treat those bills as arriving here.
void workAtShanghai(TestDatabase& t) {
    test::workAt(t, kShanghai);
}

// The table and key names are pasted into the SQL text and only the id is bound, so callers must
// pass fixed names, never user text.
QString statusOf(TestDatabase& t, const char* table, const char* key, qint64 id) {
    return t.db()
        .scalar(QStringLiteral("SELECT status FROM %1 WHERE %2 = ?")
                    .arg(QLatin1String(table), QLatin1String(key)),
                {id})
        .toString();
}

// Builds the piece code the scanner reads, the note number and the piece number joined by a
// hyphen; for example, note 42 piece 3 gives "42-3".
QString code(qint64 note, int piece) {
    return QStringLiteral("%1-%2").arg(note).arg(piece);
}

// A valid 18-character ID number with the check digit worked out.
QString idNumber(const QString& first17) {
    // Each of the 17 digits is multiplied by its weight, and the sum modulo 11 picks the check
    // character from the string below. For "31010119850315002" the sum is 179, 179 % 11 = 3, and
    // index 3 of "10X98765432" is '9'. The input must hold at least 17 decimal digits, because
    // nothing here checks that.
    static const int w[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (first17[i].unicode() - '0') * w[i];
    return first17 + QStringLiteral("10X98765432").at(sum % 11);
}

// Builds a hand-over that passes every check: the given note and piece count, a signer, a valid ID
// number and the current time. The mode keeps its default, so tests set Delivery and a driver
// themselves.
receiving::Handover handover(qint64 note, int pieces,
                             const QString& signer = QStringLiteral("周敏")) {
    receiving::Handover h;
    h.noteId = note;
    h.pieces = pieces;
    h.signer = signer;
    h.signerId = idNumber(QStringLiteral("31010119850315002"));
    h.at = QDateTime::currentDateTime();
    return h;
}

} // namespace

// Each slot builds its own TestDatabase, so no case depends on rows left by another.
class TestReceiving : public QObject {
    Q_OBJECT
private slots:
    void arrivalCountsPiecesAndRaisesExceptions();
    void arrivalIsTakenOnce();
    void handoverWholeAndInParts();
    void handoverRefusals_data();
    void handoverRefusals();
    void idNumbers_data();
    void idNumbers();
    void twoClerksHandOverOneNote();
    void noticeListAndFinding();
    void exceptionsEndOnce();
    void missingPiecesWaitForTheirEnd_data();
    void missingPiecesWaitForTheirEnd();
    void roadOfANote();
};

// Covers one full arrival check: listing, loading, scanning, refused scans, differences,
// confirming, and the rows and audit entries the confirm writes.
void TestReceiving::arrivalCountsPiecesAndRaisesExceptions() {
    TestDatabase t;
    const qint64 a = makeNote(t, 3, QStringLiteral("周敏"), QStringLiteral("021-63451234"));
    const qint64 b = makeNote(t, 2, QStringLiteral("陈立"), QStringLiteral("13911112222"));
    const qint64 c = makeNote(t, 4, QStringLiteral("何静"), QStringLiteral("13733334444"));
    const qint64 elsewhere = makeNote(t, 1, QStringLiteral("吴刚"), QStringLiteral("13655556666"));
    // Three notes share one bill and the fourth goes on a separate bill, so the scanner has a
    // piece from another bill to refuse.
    const int bill = departedBill(t, {a, b, c});
    const int otherBill = departedBill(t, {elsewhere});
    workAtShanghai(t);

    // the bills on their way here, newest first
    const road::ListQuery list = receiving::arrivalList(t.db(), receiving::ownPlace(t.db()));
    QSqlQuery q = t.db().select(list.sql, list.binds);
    QList<int> listed;
    while (q.next())
        listed << q.value(QStringLiteral("Move_ID")).toInt();
    // otherBill was departed after bill, so newest-first puts it ahead.
    QCOMPARE(listed, (QList<int>{otherBill, bill}));

    QString err;
    std::optional<receiving::ArrivalCheck> check =
        receiving::ArrivalCheck::load(t.db(), bill, &err);
    QVERIFY2(check, qPrintable(err));
    // The check keeps the notes in the order they were put on the bill, so index 0 is a, 1 is b
    // and 2 is c.
    QCOMPARE(check->notes().size(), 3);
    QCOMPARE(check->notes()[0].expected, 3);
    QCOMPARE(check->notes()[2].expected, 4);
    QCOMPARE(check->notes()[1].consignee, QStringLiteral("陈立"));

    // every piece but a's third comes off the truck
    QString said;
    // Eight of the nine pieces are scanned; a's third is left out so the check has a known short
    // piece.
    for (const auto& [note, piece] :
         QList<QPair<qint64, int>>{{a, 1}, {a, 2}, {b, 1}, {b, 2}, {c, 1}, {c, 2}, {c, 3}, {c, 4}})
        QVERIFY2(check->scan(t.db(), code(note, piece), &said), qPrintable(said));
    // `said` keeps the message of the last scan, c's fourth piece, which reports four of four.
    QVERIFY(said.contains(QStringLiteral("4/4")));
    // and what the scanner refuses, each with its reason
    const struct {
        QString code;
        const char* says;
    } refused[] = {
        {code(a, 1), "已经扫描过"},      {code(elsewhere, 1), "属于运输单 NO.%1"},
        {code(a, 7), "只有 3 件"},       {QStringLiteral("ABC-1"), ""},
        {documentNumber(a), "托运单号"},
    };
    for (const auto& r : refused) {
        said.clear();
        QVERIFY2(!check->scan(t.db(), r.code, &said), qPrintable(r.code));
        QString says = QString::fromUtf8(r.says);
        // Only the other-bill message names a bill, so only that text gets otherBill filled in.
        if (says.contains(QLatin1String("%1")))
            says = says.arg(otherBill);
        QVERIFY2(said.contains(says), qPrintable(r.code + QLatin1Char(' ') + said));
    }
    QCOMPARE(check->notes()[0].received, 2);
    check->setDamaged(2, 1);
    check->setRemark(2, QStringLiteral("外箱压扁"));
    // a got 2 of 3 pieces, so it is short by one; b is complete, so it shows an empty string; c
    // has all 4 pieces but one is marked damaged.
    QCOMPARE(check->differences(0), QStringLiteral("短少 1 件"));
    QCOMPARE(check->differences(1), QString());
    QCOMPARE(check->differences(2), QStringLiteral("破损 1 件"));

    // The arrival time is a minute ahead of now, so the stored End_date must come from this
    // argument and not from the clock at confirm time. Both sides are compared only to the minute.
    const QDateTime arrived = QDateTime::currentDateTime().addSecs(60);
    QVERIFY2(check->confirm(t.db(), t.session(), arrived, &err), qPrintable(err));

    QCOMPARE(statusOf(t, "Move_order", "Move_ID", bill), status::Completed);
    QCOMPARE(Dialect::dateFrom(
                 t.db().scalar(QStringLiteral("SELECT End_date FROM Move_order WHERE Move_ID = ?"),
                               {bill}))
                 .toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             arrived.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // Confirming moves each note on the bill, and its task ticket, to Arrived.
    for (qint64 n : {a, b, c}) {
        QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", n), status::Arrived);
        QCOMPARE(
            t.db()
                .scalar(QStringLiteral("SELECT status FROM P_Task_ticket WHERE Otrans_id = ?"), {n})
                .toString(),
            status::Arrived);
    }
    // The other bill is left Departed: confirming one bill does not touch the rest.
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", otherBill), status::Departed);
    // what was counted, per note
    QSqlQuery lines = t.db().select(
        QStringLiteral(
            "SELECT Otrans_id, expected, received, damaged, remark, place FROM arrival_line "
            "WHERE Move_ID = ? ORDER BY Otrans_id"),
        {bill});
    QStringList counted;
    while (lines.next())
        counted << QStringLiteral("%1:%2/%3/%4 %5 %6")
                       .arg(lines.value(0).toLongLong() == a   ? "a"
                            : lines.value(0).toLongLong() == b ? "b"
                                                               : "c")
                       .arg(lines.value(1).toInt())
                       .arg(lines.value(2).toInt())
                       .arg(lines.value(3).toInt())
                       .arg(lines.value(4).toString(), lines.value(5).toString());
    // Each line reads expected/received/damaged, then the remark and the place. An empty remark
    // leaves two spaces before the place.
    QCOMPARE(counted, (QStringList{QStringLiteral("a:3/2/0  上海"), QStringLiteral("b:2/2/0  上海"),
                                   QStringLiteral("c:4/4/1 外箱压扁 上海")}));
    // each difference an open exception; the scanner knew which piece was missing
    QSqlQuery ex = t.db().select(QStringLiteral(
        "SELECT Otrans_id, kind, quantity, piece, state, Move_ID FROM road_exception "
        "ORDER BY exception_id"));
    QStringList open;
    while (ex.next())
        open << QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(ex.value(0).toLongLong() == a ? "a" : "c", ex.value(1).toString())
                    .arg(ex.value(2).toInt())
                    .arg(ex.value(3).toInt())
                    .arg(ex.value(4).toString())
                    .arg(ex.value(5).toInt() == bill);
    // a's shortage records piece 3, the piece the scanner never saw. c's damage has piece 0
    // because only a count was typed, with no piece named.
    QCOMPARE(open, (QStringList{QStringLiteral("a 短少 1 3 未结 1"),
                                QStringLiteral("c 破损 1 0 未结 1")}));
    // the change log: the bill's step and each exception
    QCOMPARE(t.count(QStringLiteral("audit_log"),
                     QStringLiteral("table_name = 'Move_order' AND action = ?"),
                     {QStringLiteral("到货确认")}),
             1);
    QCOMPARE(t.count(QStringLiteral("audit_log"),
                     QStringLiteral("table_name = 'road_exception' AND action = ?"),
                     {QStringLiteral("新增")}),
             2);

    // typed counts replace the scanner's: surplus and short without pieces
    std::optional<receiving::ArrivalCheck> typed =
        receiving::ArrivalCheck::load(t.db(), otherBill, &err);
    QVERIFY(typed);
    // Typed counts need no scans: the one-piece note is set to 3 received, which shows a surplus
    // of 2.
    typed->setReceived(0, 3);
    QCOMPARE(typed->differences(0), QStringLiteral("多出 2 件"));
    typed->setDamaged(0, 4);
    err.clear();
    // Marking 4 damaged out of 3 received makes the confirm fail. The bill stays Departed, so a
    // refused confirm writes nothing.
    QVERIFY(!typed->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err));
    QVERIFY2(err.contains(QStringLiteral("多于实到")), qPrintable(err));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", otherBill), status::Departed);
}

// Checks that a bill's arrival is confirmed only once, whether the race is between two arrival
// checks or between an arrival check and the bill's own complete step.
void TestReceiving::arrivalIsTakenOnce() {
    TestDatabase t;
    const qint64 a = makeNote(t, 2, QStringLiteral("周敏"), QStringLiteral("021-63451234"));
    const qint64 b = makeNote(t, 1, QStringLiteral("陈立"), QStringLiteral("13911112222"));
    const int bill = departedBill(t, {a});
    const int bill2 = departedBill(t, {b});
    workAtShanghai(t);
    QString err;
    // Both checks are loaded before either confirms, so the second holds stale state when it
    // tries.
    std::optional<receiving::ArrivalCheck> first =
        receiving::ArrivalCheck::load(t.db(), bill, &err);
    std::optional<receiving::ArrivalCheck> second =
        receiving::ArrivalCheck::load(t.db(), bill, &err);
    QVERIFY(first && second);
    // The second check differs from the first by one short piece, so any row it wrote would show
    // up as an exception.
    second->setReceived(0, 1);
    QVERIFY2(first->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    // the second clerk's check, and 完成 after it, name who took it
    err.clear();
    QVERIFY(!second->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err));
    QVERIFY2(err.contains(QStringLiteral("运输单 NO.%1 已被其他用户完成").arg(bill)) &&
                 err.contains(QStringLiteral("到货确认")),
             qPrintable(err));
    err.clear();
    QVERIFY(!road::completeBill(t.db(), t.session(), bill, &err));
    QVERIFY2(err.contains(QStringLiteral("到货确认")), qPrintable(err));
    // 运输单完成处理's 完成 says who, before it tries
    const QString refusal = road::stepRefusal(t.db(), bill, road::Step::Complete);
    QVERIFY2(refusal.contains(QStringLiteral("已由")) &&
                 refusal.contains(QStringLiteral("到货确认")),
             qPrintable(refusal));
    // Only the first check's single line is stored. No exception exists, so the second check wrote
    // nothing, and the first, confirmed without scans or typed counts, found no difference.
    QCOMPARE(t.count(QStringLiteral("arrival_line")), 1);
    QCOMPARE(t.count(QStringLiteral("road_exception")), 0);
    // and the other way round: 完成 first, then the arrival check
    std::optional<receiving::ArrivalCheck> late =
        receiving::ArrivalCheck::load(t.db(), bill2, &err);
    QVERIFY(late);
    // The check is loaded first and the bill is then completed by the other route, so the loaded
    // check is stale.
    QVERIFY2(road::completeBill(t.db(), t.session(), bill2, &err), qPrintable(err));
    err.clear();
    QVERIFY(!late->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err));
    QVERIFY2(err.contains(QStringLiteral("完成")), qPrintable(err));
    err.clear();
    // Once the bill is completed, even a fresh load is refused, and the message names who
    // completed it.
    QVERIFY(!receiving::ArrivalCheck::load(t.db(), bill2, &err));
    QVERIFY2(err.contains(QStringLiteral("运输单 NO.%1 已由").arg(bill2)), qPrintable(err));
}

// Covers a whole hand-over at the station and a delivery in two parts, with the note's status, the
// remaining pieces, the stored rows and the audit count.
void TestReceiving::handoverWholeAndInParts() {
    TestDatabase t;
    const qint64 b = makeNote(t, 2, QStringLiteral("陈立"), QStringLiteral("13911112222"));
    const qint64 c = makeNote(t, 4, QStringLiteral("何静"), QStringLiteral("13733334444"));
    const int bill = departedBill(t, {b, c});
    workAtShanghai(t);
    QString err;
    // The optional from load is dereferenced without a test, so this relies on the bill having
    // just departed and not being confirmed yet.
    QVERIFY2(receiving::ArrivalCheck::load(t.db(), bill)
                 ->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));

    // b picked up whole at the station
    receiving::Handover whole = handover(b, 2, QStringLiteral("陈立"));
    QVERIFY2(receiving::handOver(t.db(), t.session(), whole, &err), qPrintable(err));
    // Handing over every piece completes the note and its task ticket in one step.
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", b), status::Completed);
    QCOMPARE(
        t.db()
            .scalar(QStringLiteral("SELECT status FROM P_Task_ticket WHERE Otrans_id = ?"), {b})
            .toString(),
        status::Completed);

    // c delivered in two parts: the note stays open until the last
    receiving::Handover part = handover(c, 1, QStringLiteral("何静"));
    part.mode = receiving::Delivery;
    part.driver = QStringLiteral("刘师傅");
    part.remark = QStringLiteral("先送一件");
    QVERIFY2(receiving::handOver(t.db(), t.session(), part, &err), qPrintable(err));
    // After 1 of 4 pieces the note stays Arrived and 3 pieces remain.
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", c), status::Arrived);
    QCOMPARE(receiving::remainingPieces(t.db(), c), 3);
    // The second part reuses the first's mode, driver and remark and takes the remaining 3, which
    // brings the count to 0 and completes the note.
    part.pieces = 3;
    part.signer = QStringLiteral("何静的同事");
    part.signerId.clear(); // the ID number may be left out
    QVERIFY2(receiving::handOver(t.db(), t.session(), part, &err), qPrintable(err));
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", c), status::Completed);
    QCOMPARE(receiving::remainingPieces(t.db(), c), 0);

    QSqlQuery q = t.db().select(
        QStringLiteral(
            "SELECT mode, driver, signer, signer_id, pieces, place, remark FROM handover "
            "WHERE Otrans_id = ? ORDER BY handover_id"),
        {c});
    QStringList rows;
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                            q.value(6).toString()}
                    .join(QLatin1Char('|'));
    // Each hand-over stores its own row with the station's place, and the second row has an empty
    // ID column.
    QCOMPARE(rows, (QStringList{QStringLiteral("送货|刘师傅|何静|%1|1|上海|先送一件")
                                    .arg(idNumber(QStringLiteral("31010119850315002"))),
                                QStringLiteral("送货|刘师傅|何静的同事||3|上海|先送一件")}));
    // One audit row per hand-over call: b's whole hand-over and c's two parts.
    QCOMPARE(t.count(QStringLiteral("audit_log"),
                     QStringLiteral("table_name = 'O_Trans_order' AND action = ?"),
                     {QStringLiteral("交付")}),
             3);
}

// Each row names the one field the test breaks in an otherwise valid hand-over of b, and a text
// the refusal must contain.
void TestReceiving::handoverRefusals_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("says");
    QTest::newRow("more than remain") << "pieces"
                                      << "只剩 2 件";
    QTest::newRow("no signer") << "signer"
                               << "请填写签收人";
    QTest::newRow("bad ID number") << "id"
                                   << "校验位不对";
    QTest::newRow("delivery without driver") << "driver"
                                             << "送货要填写送货司机";
    QTest::newRow("note not arrived") << "waiting"
                                      << "还没有到达本站";
    QTest::newRow("handed over already") << "twice"
                                         << "已全部交付：陈立";
    QTest::newRow("another place's note") << "elsewhere"
                                          << "不是本站（上海）的到货";
}

// Each case must fail without writing: the hand-over rows and the audit log keep their counts, and
// b stays Arrived.
void TestReceiving::handoverRefusals() {
    QFETCH(QString, what);
    QFETCH(QString, says);
    TestDatabase t;
    const qint64 b = makeNote(t, 2, QStringLiteral("陈立"), QStringLiteral("13911112222"));
    const qint64 waiting = makeNote(t, 1, QStringLiteral("何静"), QStringLiteral("13733334444"));
    // This note is made for Beijing and never put on a bill, so a Shanghai clerk must refuse it as
    // another place's arrival.
    const qint64 toBeijing = makeNote(t, 1, QStringLiteral("赵云"), QStringLiteral("13500001111"),
                                      QStringLiteral("现金付"), kBeijing);
    const int bill = departedBill(t, {b});
    workAtShanghai(t);
    QString err;
    QVERIFY2(receiving::ArrivalCheck::load(t.db(), bill)
                 ->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    // The hand-over starts valid for both of b's pieces; the branches below each break one part of
    // it.
    receiving::Handover h = handover(b, 2, QStringLiteral("陈立"));
    if (what == QLatin1String("pieces"))
        h.pieces = 3;
    else if (what == QLatin1String("signer"))
        h.signer = QStringLiteral("  ");
    else if (what == QLatin1String("id"))
        h.signerId = QStringLiteral("310101198503150021");
    else if (what == QLatin1String("driver"))
        h.mode = receiving::Delivery;
    else if (what == QLatin1String("waiting"))
        h.noteId = waiting;
    else if (what == QLatin1String("elsewhere"))
        h.noteId = toBeijing;
    else if (what == QLatin1String("twice"))
        QVERIFY2(receiving::handOver(t.db(), t.session(), h, &err), qPrintable(err));
    const int before = t.count(QStringLiteral("handover"));
    const int trail = t.count(QStringLiteral("audit_log"));
    err.clear();
    QVERIFY(!receiving::handOver(t.db(), t.session(), h, &err));
    QVERIFY2(err.contains(says), qPrintable(err));
    QCOMPARE(t.count(QStringLiteral("handover")), before);
    QCOMPARE(t.count(QStringLiteral("audit_log")), trail);
    if (what != QLatin1String("twice"))
        QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", b), status::Arrived);
}

// Each row gives an ID number and a text the problem must contain; an empty text means the number
// must pass.
void TestReceiving::idNumbers_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("says");
    QTest::newRow("18 with check digit") << idNumber(QStringLiteral("11010519491231002")) << "";
    QString withX;
    // The sequence part is raised from 001 until the worked check character is X, so the case is
    // found and not hard-coded. It is then lowercased to test that a small x passes.
    for (int n = 1; withX.isEmpty(); ++n)
        if (const QString id =
                idNumber(QStringLiteral("11010119900307%1").arg(n, 3, 10, QLatin1Char('0')));
            id.endsWith(QLatin1Char('X')))
            withX = id.toLower();
    QTest::newRow("check digit X, small letter") << withX << "";
    QTest::newRow("old 15 digits") << QStringLiteral("110105491231002") << "";
    QTest::newRow("wrong check digit") << QStringLiteral("110105194912310020") << "校验位不对";
    // 31 February does not exist, so a correct check digit alone is not enough.
    QTest::newRow("no such day") << idNumber(QStringLiteral("11010519490231002")) << "出生日期不对";
    // A birth date one day ahead of today must also be refused.
    QTest::newRow("born tomorrow")
        << idNumber(QStringLiteral("110105") +
                    QDate::currentDate().addDays(1).toString(QStringLiteral("yyyyMMdd")) +
                    QStringLiteral("002"))
        << "出生日期不对";
    QTest::newRow("letters") << QStringLiteral("ABCDEF") << "应是 18 位";
    QTest::newRow("17 digits") << QStringLiteral("11010519491231002") << "应是 18 位";
}

// idNumberProblem returns an empty string for a good number and otherwise a message.
void TestReceiving::idNumbers() {
    QFETCH(QString, id);
    QFETCH(QString, says);
    const QString problem = receiving::idNumberProblem(id);
    if (says.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.contains(says), qPrintable(problem));
}

// Two clerks hand over the last pieces of one note at the same moment: one of them gets them.
void TestReceiving::twoClerksHandOverOneNote() {
    // Each of the two clerks asks for 2 of the note's 3 pieces, so only one request fits.
    TestDatabase t;
    const qint64 c = makeNote(t, 3, QStringLiteral("何静"), QStringLiteral("13733334444"));
    const int bill = departedBill(t, {c});
    workAtShanghai(t);
    QString err;
    QVERIFY2(receiving::ArrivalCheck::load(t.db(), bill)
                 ->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    // Each thread opens its own Database from the same settings, so the two hand-overs really run
    // on separate connections.
    const DatabaseSettings settings = t.db().settings();
    // The success count is atomic and the refusal list sits behind the mutex, because both threads
    // write them.
    std::atomic<int> done{0};
    QStringList refusals;
    QMutex m;
    const auto clerk = [&](const QString& signer) {
        Database db(settings);
        db.open();
        QString why;
        if (receiving::handOver(db, test::adminSession(), handover(c, 2, signer), &why))
            ++done;
        else {
            QMutexLocker lock(&m);
            refusals << why;
        }
    };
    std::unique_ptr<QThread> one(QThread::create(clerk, QStringLiteral("何静")));
    std::unique_ptr<QThread> two(QThread::create(clerk, QStringLiteral("何静的同事")));
    one->start();
    two->start();
    QVERIFY(one->wait(20000) && two->wait(20000));
    QCOMPARE(done.load(), 1);
    QCOMPARE(refusals.size(), 1);
    // The loser sees either that only 1 piece is left, or a lock or busy message, depending on
    // when the database serializes the two writes.
    QVERIFY2(refusals.first().contains(QStringLiteral("只剩 1 件")) ||
                 refusals.first().contains(QStringLiteral("锁")) ||
                 refusals.first().contains(QStringLiteral("忙")),
             qPrintable(refusals.first()));
    // Only one hand-over row is stored and 1 piece remains, so the refused clerk wrote nothing.
    QCOMPARE(t.count(QStringLiteral("handover")), 1);
    QCOMPARE(receiving::remainingPieces(t.db(), c), 1);
}

// Covers the notification step, the notice list columns and the search for a note to hand over.
void TestReceiving::noticeListAndFinding() {
    TestDatabase t;
    // a is marked pay on arrival; b has cash on delivery set before it departs.
    const qint64 a = makeNote(t, 3, QStringLiteral("周敏"), QStringLiteral("021-63451234"),
                              QStringLiteral("货到付"));
    const qint64 b = makeNote(t, 2, QStringLiteral("陈立"), QStringLiteral("13911112222"));
    const qint64 c = makeNote(t, 1, QStringLiteral("周敏"), QStringLiteral("13733334444"));
    const qint64 notYet = makeNote(t, 1, QStringLiteral("周敏"), QStringLiteral("13733334444"));
    QString err;
    QVERIFY2(money::setCod(t.db(), t.session(), b, QStringLiteral("88.80"), QString(), &err),
             qPrintable(err));
    const int bill = departedBill(t, {a, b, c});
    workAtShanghai(t);
    QVERIFY2(receiving::ArrivalCheck::load(t.db(), bill)
                 ->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    // a loses 1 of 3 pieces to a hand-over; c's single piece is handed over in full, so c leaves
    // the list.
    QVERIFY2(receiving::handOver(t.db(), t.session(), handover(a, 1), &err), qPrintable(err));
    QVERIFY2(receiving::handOver(t.db(), t.session(), handover(c, 1), &err), qPrintable(err));
    const QDateTime told = QDateTime::currentDateTime().addSecs(-120);
    QVERIFY2(receiving::markNotified(t.db(), t.session(), b, told, &err), qPrintable(err));
    err.clear();
    // A note that has not arrived cannot be marked notified, and the refusal names its unprocessed
    // status.
    QVERIFY(!receiving::markNotified(t.db(), t.session(), notYet, {}, &err));
    QVERIFY2(err.contains(status::Unprocessed), qPrintable(err));

    const road::ListQuery list = receiving::noticeList(t.db(), kShanghai);
    QSqlQuery q = t.db().select(list.sql, list.binds);
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1 %2 rem %3 collect %4 told %5 arrived %6 cod %7")
                    .arg(q.value(QStringLiteral("Otrans_id")).toLongLong() == a ? "a" : "b",
                         q.value(QStringLiteral("Rece_name")).toString())
                    .arg(q.value(QStringLiteral("remaining")).toInt())
                    .arg(q.value(QStringLiteral("to_collect")).toDouble())
                    .arg(Dialect::dateFrom(q.value(QStringLiteral("notified_at")))
                             .toString(QStringLiteral("HH:mm")))
                    .arg(q.value(QStringLiteral("arrived_at")).isNull() ? QStringLiteral("false")
                                                                        : QStringLiteral("true"))
                    .arg(q.value(QStringLiteral("cod_due_fen")).isNull()
                             ? QStringLiteral("-")
                             : q.value(QStringLiteral("cod_due_fen")).toString());
    // The notice list shows a with 2 remaining and 200 to collect, and no notice time, so the time
    // formats as an empty string. b collects 0 and shows its COD as 8880, the 88.80 set above
    // times 100, with its notice time.
    QCOMPARE(rows,
             (QStringList{QStringLiteral("a 周敏 rem 2 collect 200 told  arrived true cod -"),
                          QStringLiteral("b 陈立 rem 2 collect 0 told %1 arrived true cod 8880")
                              .arg(told.toString(QStringLiteral("HH:mm")))}));

    // finding a note to hand over: number, piece, phone's last digits, part of the name
    const struct {
        QString text;
        QList<qint64> found;
    } searches[] = {
        {documentNumber(b), {b}},
        {code(a, 3), {a}},
        {QStringLiteral("1234"), {a}},
        {QStringLiteral("周"), {a}}, // c is handed over in full, notYet has not arrived
        {QStringLiteral("陈立"), {b}},
        {QStringLiteral("%"), {}},
        {QStringLiteral("99999-1"), {}},
        {code(a, 4), {}}, // a has three pieces
    };
    for (const auto& s : searches)
        QCOMPARE(receiving::findForHandover(t.db(), kShanghai, s.text), s.found);
    // The same number searched at Beijing finds nothing: the search is limited to the given place.
    QVERIFY(receiving::findForHandover(t.db(), kBeijing, documentNumber(b)).isEmpty());
}

// Covers exceptions raised by the arrival check and by hand, refused closings, a closing that
// holds, and the exception list filtered by state.
void TestReceiving::exceptionsEndOnce() {
    TestDatabase t;
    const qint64 a = makeNote(t, 2, QStringLiteral("周敏"), QStringLiteral("021-63451234"));
    const int bill = departedBill(t, {a});
    workAtShanghai(t);
    QString err;
    std::optional<receiving::ArrivalCheck> check = receiving::ArrivalCheck::load(t.db(), bill);
    // Receiving 1 of 2 pieces gives the one short exception read back below.
    check->setReceived(0, 1);
    QVERIFY2(check->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    const qint64 shortOne =
        t.db().scalar(QStringLiteral("SELECT exception_id FROM road_exception")).toLongLong();
    receiving::Exception byHand;
    byHand.noteId = a;
    byHand.kind = receiving::kind::Refused;
    byHand.remark = QStringLiteral("收货人拒收一件");
    // An exception raised by hand for the note is stored with the note's bill, as the query below
    // shows.
    const std::optional<qint64> refused =
        receiving::raiseException(t.db(), t.session(), byHand, &err);
    QVERIFY2(refused, qPrintable(err));
    QCOMPARE(
        t.db()
            .scalar(QStringLiteral("SELECT Move_ID FROM road_exception WHERE exception_id = ?"),
                    {*refused})
            .toInt(),
        bill);
    QCOMPARE(receiving::openExceptions(t.db(), a).size(), 2);

    const struct {
        QString how, amount;
        const char* says;
    } wrong[] = {
        {QStringLiteral("丢了"), {}, "请选择处理结果"},
        {receiving::outcome::Compensated, {}, "请填写赔偿金额"},
        {receiving::outcome::Compensated, QStringLiteral("-5"), "请填写赔偿金额"},
        {receiving::outcome::Found, QStringLiteral("30"), "只有“赔偿”才填写金额"},
    };
    for (const auto& w : wrong) {
        err.clear();
        QVERIFY(
            !receiving::closeException(t.db(), t.session(), shortOne, w.how, w.amount, {}, &err));
        QVERIFY2(err.contains(QString::fromUtf8(w.says)), qPrintable(err));
    }
    QVERIFY2(receiving::closeException(t.db(), t.session(), shortOne,
                                       receiving::outcome::Compensated, QStringLiteral("180.50"),
                                       QStringLiteral("按保价赔"), &err),
             qPrintable(err));
    err.clear();
    // A second closing of the same exception is refused, and the message names the outcome already
    // set.
    QVERIFY(!receiving::closeException(t.db(), t.session(), shortOne,
                                       receiving::outcome::WrittenOff, {}, {}, &err));
    QVERIFY2(err.contains(QStringLiteral("已由")) && err.contains(receiving::outcome::Compensated),
             qPrintable(err));
    QSqlQuery q = t.db().select(QStringLiteral("SELECT state, outcome, amount, close_remark FROM "
                                               "road_exception WHERE exception_id = ?"),
                                {shortOne});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), receiving::Closed);
    QCOMPARE(q.value(1).toString(), receiving::outcome::Compensated);
    QCOMPARE(q.value(2).toDouble(), 180.5);
    QCOMPARE(q.value(3).toString(), QStringLiteral("按保价赔"));
    QCOMPARE(receiving::openExceptions(t.db(), a).size(), 1);
    QVERIFY(receiving::openExceptions(t.db(), a).first().contains(QStringLiteral("拒收")));

    // the exceptions list: open, closed, all
    for (const auto& [state, n] :
         QList<QPair<QString, int>>{{receiving::Open, 1}, {receiving::Closed, 1}, {QString(), 2}}) {
        const road::ListQuery list = receiving::exceptionList(t.db(), kShanghai, state);
        QSqlQuery l = t.db().select(list.sql, list.binds);
        int rows = 0;
        while (l.next())
            ++rows;
        QCOMPARE(rows, n);
    }
}

// A piece short at arrival cannot be handed over: the note stays open until the piece is
// found (and handed over) or settled otherwise.
void TestReceiving::missingPiecesWaitForTheirEnd_data() {
    // Each row is one way the short piece's exception is closed.
    QTest::addColumn<QString>("howEnded");
    QTest::newRow("found, then handed over") << receiving::outcome::Found;
    QTest::newRow("compensated") << receiving::outcome::Compensated;
    QTest::newRow("written off") << receiving::outcome::WrittenOff;
}

void TestReceiving::missingPiecesWaitForTheirEnd() {
    QFETCH(QString, howEnded);
    TestDatabase t;
    const qint64 a = makeNote(t, 3, QStringLiteral("周敏"), QStringLiteral("021-63451234"));
    const int bill = departedBill(t, {a});
    workAtShanghai(t);
    QString err;
    std::optional<receiving::ArrivalCheck> check = receiving::ArrivalCheck::load(t.db(), bill);
    // Only 2 of the 3 pieces arrive, so one piece has a short exception and 2 can be handed over.
    check->setReceived(0, 2);
    QVERIFY2(check->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    QCOMPARE(receiving::remainingPieces(t.db(), a), 2);
    err.clear();
    // Asking for all 3 pieces is refused, and the message gives both the pieces left and the piece
    // short at arrival.
    QVERIFY(!receiving::handOver(t.db(), t.session(), handover(a, 3), &err));
    QVERIFY2(err.contains(QStringLiteral("只剩 2 件可以交付")) &&
                 err.contains(QStringLiteral("1 件到货时短少")),
             qPrintable(err));
    QVERIFY2(receiving::handOver(t.db(), t.session(), handover(a, 2), &err), qPrintable(err));
    // Every arrived piece is handed over, but the open exception keeps the note Arrived.
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", a),
             status::Arrived); // one piece is still missing
    QCOMPARE(receiving::remainingPieces(t.db(), a), 0);
    const qint64 shortOne =
        t.db().scalar(QStringLiteral("SELECT exception_id FROM road_exception")).toLongLong();
    // Only compensation takes an amount; the other outcomes pass an empty string.
    QVERIFY2(receiving::closeException(
                 t.db(), t.session(), shortOne, howEnded,
                 howEnded == receiving::outcome::Compensated ? QStringLiteral("300") : QString(),
                 {}, &err),
             qPrintable(err));
    // Found puts the piece back among those that can be handed over, so the note completes only
    // after that last hand-over. Compensated and written off complete it when the exception
    // closes.
    if (howEnded == receiving::outcome::Found) {
        QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", a), status::Arrived);
        QCOMPARE(receiving::remainingPieces(t.db(), a), 1);
        QVERIFY2(receiving::handOver(t.db(), t.session(), handover(a, 1), &err), qPrintable(err));
    }
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", a), status::Completed);
    QCOMPARE(
        t.db()
            .scalar(QStringLiteral("SELECT status FROM P_Task_ticket WHERE Otrans_id = ?"), {a})
            .toString(),
        status::Completed);
}

// Covers a note's timeline in order, the text of its arrival and last steps, and the per-day
// arrival summary.
void TestReceiving::roadOfANote() {
    TestDatabase t;
    const qint64 a = makeNote(t, 2, QStringLiteral("周敏"), QStringLiteral("021-63451234"));
    const int bill = departedBill(t, {a});
    workAtShanghai(t);
    QString err;
    std::optional<receiving::ArrivalCheck> check = receiving::ArrivalCheck::load(t.db(), bill);
    check->setDamaged(0, 1);
    // Arrival, notice and hand-over are set 60, 120 and 180 seconds ahead, so their order on the
    // timeline follows from their times.
    QVERIFY(check->confirm(t.db(), t.session(), QDateTime::currentDateTime().addSecs(60), &err));
    QVERIFY(receiving::markNotified(t.db(), t.session(), a,
                                    QDateTime::currentDateTime().addSecs(120), &err));
    receiving::Handover h = handover(a, 2, QStringLiteral("周敏"));
    h.at = QDateTime::currentDateTime().addSecs(180);
    QVERIFY(receiving::handOver(t.db(), t.session(), h, &err));
    // a bill's typed 制单日期 after it left does not put 起运 before 装载
    QVERIFY(t.db().exec(QStringLiteral("UPDATE Move_order SET Add_date = ? WHERE Move_ID = ?"),
                        {t.db().dateValue(QDateTime::currentDateTime().addDays(1)), bill}));
    QStringList steps;
    for (const receiving::RoadStep& s : receiving::roadOf(t.db(), a))
        steps << s.what.section(QStringLiteral("："), 0, 0);
    QCOMPARE(steps,
             (QStringList{QStringLiteral("录入"), QStringLiteral("审核"), QStringLiteral("装载"),
                          QStringLiteral("起运"), QStringLiteral("到达"), QStringLiteral("异常 1"),
                          QStringLiteral("通知收货人"), QStringLiteral("提货")}));
    const QList<receiving::RoadStep> road = receiving::roadOf(t.db(), a);
    // Index 4 is the arrival step, which gives expected, received and damaged counts.
    QVERIFY2(road[4].what.contains(QStringLiteral("应到 2 件，实到 2 件，破损 1 件")),
             qPrintable(road[4].what));
    QVERIFY2(road.last().what.contains(QStringLiteral("周敏 签收")), qPrintable(road.last().what));

    // and a day's arrivals: one bill, two pieces expected and received, one different
    const QList<receiving::ArrivalDay> days = receiving::arrivalsPerDay(
        t.db(), kShanghai, QDate::currentDate().addDays(-1), QDate::currentDate());
    QCOMPARE(days.size(), 1);
    QCOMPARE(days[0].bills, 1);
    QCOMPARE(days[0].expected, 2);
    QCOMPARE(days[0].received, 2);
    QCOMPARE(days[0].different, 1);
}

// The tests need no GUI, so the test runner runs without a widget application.
QTEST_GUILESS_MAIN(TestReceiving)
#include "tst_receiving.moc"
