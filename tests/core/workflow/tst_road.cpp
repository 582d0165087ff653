/*
 * Runs the road-freight workflow end to end against a fresh TestDatabase in each test. Consignment
 * notes are drafted and saved, processed into task tickets, loaded onto transport bills, then
 * departed and completed. Each step is checked for what it writes to the tables, to the counters
 * read through bhzt::read and GetAutoNum, and to the audit_log trail. Helpers in the anonymous
 * namespaces build fully filled notes, headers and bills, so a test changes only the field under
 * test. Several tests open two drafts, a stale listed row or a second connection on the same data,
 * and show that the later step is refused and writes nothing.
 */
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <atomic>

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "core/fleet/fleet.h"
#include "core/masterdata/dictionary.h"
#include "core/text/decimal.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "support/road_fixture.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

namespace {

// Only the name varies; unit, kind, amount 2, weight 3.5, volume 0.4 and insured value 100 are
// fixed. Tests can therefore predict totals: two lines give amount 4 and weight 7, as
// noteDraftTakesNumbersAtSave checks.
consignment::GoodsLine goodsLine(const QString& g) {
    consignment::GoodsLine line;
    line.name = g;
    line.unit = QStringLiteral("箱");
    line.character = QStringLiteral("普通货物");
    line.amount = QStringLiteral("2");
    line.weight = QStringLiteral("3.5");
    line.volume = QStringLiteral("0.4");
    line.insuredValue = QStringLiteral("100");
    return line;
}

// Every field is filled, with the consignee place as the only parameter. Pieces is stored as text,
// and the freight is split 200 = 150 prepaid + 50 unpaid so the three amounts agree. isDate is
// taken from the clock, so two headers built at different moments differ in that field.
consignment::NoteHeader noteHeader(const QString& place, int pieces) {
    consignment::NoteHeader h;
    h.sendName = QStringLiteral("京华电子");
    h.sendTel = QStringLiteral("010-64881234");
    h.receAddr = place;
    h.receName = QStringLiteral("周敏");
    h.receTel = QStringLiteral("021-63451234");
    h.step = QStringLiteral("普通");
    h.payType = QStringLiteral("现金付");
    h.receUnit = QStringLiteral("黄浦区南京东路300号");
    h.isDate = QDateTime::currentDateTime();
    h.receDate = h.isDate.addDays(2); // never the same day, so a swap shows
    h.pieces = QString::number(pieces);
    h.totalFreight = QStringLiteral("200");
    h.prepaidFreight = QStringLiteral("150");
    h.unpaidFreight = QStringLiteral("50");
    return h;
}

// A note to 上海 with the given goods lines (names), stored with its lines.
int makeNote(TestDatabase& t, const QStringList& goods,
             const QString& place = QStringLiteral("上海")) {
    // create() returns something that is dereferenced before use; the draft is only filled in
    // memory here, and nothing reaches the database until save.
    consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
    for (const QString& g : goods)
        draft.addLine(goodsLine(g));
    // Pieces is twice the line count to match goodsLine's amount of 2 per line (two lines give
    // "4"). The origin is 北京. On a refused save the caller gets -1 rather than an id, so callers
    // that go on to use the id rely on a later assertion to fail.
    return draft.save(t.db(), t.session(), noteHeader(place, int(goods.size()) * 2),
                      QStringLiteral("北京"))
               ? draft.noteId()
               : -1;
}

// The table and key names are pasted into the SQL text and only the id is bound, so callers pass
// literal identifiers from this file, never data.
QString statusOf(TestDatabase& t, const char* table, const char* key, qint64 id) {
    return t.db()
        .scalar(QStringLiteral("SELECT status FROM %1 WHERE %2 = ?")
                    .arg(QLatin1String(table), QLatin1String(key)),
                {id})
        .toString();
}

// Every field checkBill looks at is non-blank, so checkBill reports no missing field for it. Total
// 500 equals prepaid 200 plus unpaid 300, the figures savedBillAndNextNumber reads back from
// Tatl_fund, Befor_fund and Result_fund. The made and start times are both now.
road::Bill filledBill() {
    road::Bill b;
    b.sendAddr = QStringLiteral("北京");
    b.receAddr = QStringLiteral("上海");
    b.truckNo = QStringLiteral("京A12345");
    b.sjName = QStringLiteral("王师傅");
    b.phong = QStringLiteral("13800000000");
    b.payType = QStringLiteral("现金");
    b.totalFreight = QStringLiteral("500");
    b.prepaidFreight = QStringLiteral("200");
    b.unpaidFreight = QStringLiteral("300");
    b.addDate = b.startDate = QDateTime::currentDateTime();
    return b;
}

// A saved bill carrying the given tickets.
int makeBill(TestDatabase& t, const QList<qint64>& tickets, const road::Bill& b = filledBill()) {
    // The default bill is built anew on each call. The tickets go on the draft first, and only
    // save writes them. A refused save, for example for a role without dispatch rights, yields -1.
    road::BillDraft draft = *road::BillDraft::create(t.db());
    draft.addTickets(tickets);
    return draft.save(t.db(), t.session(), b) ? draft.billId() : -1;
}

} // namespace

// Qt Test runs each private slot as one test; a slot named with the _data suffix supplies the rows
// that the slot of the same name reads with QFETCH.
class TestRoad : public QObject {
    Q_OBJECT
private slots:
    void eachStationItsOwnDocuments();
    void processingCopiesNoteAndGoods();
    void processingNumbersConsecutively();
    void failedProcessingWritesNothing();
    void noteDraftTakesNumbersAtSave();
    void editedNoteConflicts();
    void movingTicketsOnAndOff();
    void secondBillForATicketWritesNothing();
    void staleStepsAreRefused();
    void billChecksInOrder_data();
    void billChecksInOrder();
    void savedBillAndNextNumber();
    void deletingBillReturnsTickets();
    void completionMarksArrivals();
    void billListFilters();
    void ticketPlacesEachOnce();
    void everySaveLeavesItsTrail();
    void aWatchGivesTheStoredTextItRead();
    void aSaveKnowsWhatItStored_data();
    void aSaveKnowsWhatItStored();
    void secondEditOfANoteIsRefused();
    void rolesRefuseWrites_data();
    void rolesRefuseWrites();
    void billCarriesOnlyItsPlacesTickets();
    void unitThatCannotBeginWritesNothing_data();
    void unitThatCannotBeginWritesNothing();
    void onlyWaitingNotesAreProcessed();
    void stepsRecordTheirTimes();
    void stepsGoByTheRowShown();
    void savedNotesRefuseBadText_data();
    void savedNotesRefuseBadText();
};

namespace {
// The trail's rows after the given one: action, table, key and changes, oldest first.
struct TrailRow {
    // One audit_log row as text, in the column order trailAfter selects them.
    QString action, table, key, changes, user, window;
};
// Rows with log_id above the mark come back in log_id order. Passing 0 gives the whole trail, and
// passing a lastTrailRow value gives only what the steps after it wrote.
QList<TrailRow> trailAfter(TestDatabase& t, qint64 after) {
    QList<TrailRow> rows;
    QSqlQuery q = t.db().select(
        QStringLiteral("SELECT action, table_name, record_key, changes, user_name, window_name "
                       "FROM audit_log WHERE log_id > ? ORDER BY log_id"),
        {after});
    // Column positions follow the SELECT list, so the fields of TrailRow must stay in the same
    // order as the selected columns.
    while (q.next())
        rows << TrailRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                         q.value(3).toString(), q.value(4).toString(), q.value(5).toString()};
    return rows;
}
// The highest log_id so far, used as a mark. A later trailAfter or a later comparison with this
// value shows whether a step wrote any trail rows.
qint64 lastTrailRow(TestDatabase& t) {
    return t.db().scalar(QStringLiteral("SELECT MAX(log_id) FROM audit_log")).toLongLong();
}
} // namespace

// Two drafts of one note are loaded from the same stored row. The second save is refused even
// though it touches a different field, because saving its header would write the old address back
// over the first clerk's change.
void TestRoad::secondEditOfANoteIsRefused() {
    TestDatabase t;
    const int note = makeNote(t, {QStringLiteral("电视机")});
    // two clerks open the same note for editing; the first saves a new address
    consignment::NoteDraft first = consignment::NoteDraft::load(t.db(), note, status::Unprocessed);
    consignment::NoteDraft second = consignment::NoteDraft::load(t.db(), note, status::Unprocessed);
    consignment::NoteHeader h = noteHeader(QStringLiteral("上海"), 2);
    h.receUnit = QStringLiteral("淮海路1号");
    // The first save succeeds, and the draft keeps the stored text it wrote as its new reference
    // for later conflict checks.
    QVERIFY(first.save(t.db(), t.session(), h, QStringLiteral("北京")));
    // the second, who changed only the consignee, would put the old address back: refused
    consignment::NoteHeader mine = noteHeader(QStringLiteral("上海"), 2);
    mine.receName = QStringLiteral("李雷");
    QString error;
    QVERIFY(!second.save(t.db(), t.session(), mine, QStringLiteral("北京"), &error));
    QVERIFY2(error.contains("已被其他用户修改"), qPrintable(error));
    // The refusal left the row as the first clerk saved it: the new address is still there.
    QCOMPARE(
        t.db().scalar("SELECT Rece_unit FROM O_Trans_order WHERE Otrans_id = ?", {note}).toString(),
        QString("淮海路1号"));
    // the first clerk saves again from the same draft: their own save is no conflict
    h.receTel = QStringLiteral("021-1");
    // The same draft saves again without a conflict, because the row still matches what this draft
    // itself last wrote.
    QVERIFY2(first.save(t.db(), t.session(), h, QStringLiteral("北京"), &error), qPrintable(error));
    // and a bill edited by two is refused the same way
    const int bill =
        makeBill(t, {*road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}))});
    // Both bill drafts read the bill before either saves; whichever saves second finds the stored
    // row changed under it.
    road::BillDraft a = road::BillDraft::load(t.db(), bill),
                    b = road::BillDraft::load(t.db(), bill);
    road::Bill changed = filledBill();
    changed.phong = QStringLiteral("13900000000");
    QVERIFY(a.save(t.db(), t.session(), changed));
    // The second bill draft would write back the old driver phone that the first draft replaced,
    // so it is refused with the same conflict message as a note.
    QVERIFY(!b.save(t.db(), t.session(), filledBill(), &error));
    QVERIFY2(error.contains("已被其他用户修改"), qPrintable(error));
}

// A RowWatch taken inside a unit remembers the row and its lines as stored before the unit's
// writes. After finish it gives the text as stored afterwards. Both must equal what
// audit::storedText reads outside any watch.
void TestRoad::aWatchGivesTheStoredTextItRead() {
    TestDatabase t;
    Database& db = t.db();
    // a bill whose lines are stored in another order than their tickets' numbers
    QVERIFY(db.exec(
        "INSERT INTO Move_order (Move_ID, phong, Rece_addr) VALUES (7, '13900000001', '上海')"));
    QVERIFY(db.exec("INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (1, 7, "
                    "50), (2, 7, 30)"));
    // The reference reading of bill 7 and its Move_ticket lines, taken outside any watch.
    const auto stored = [&] {
        return audit::storedText(db, "Move_order", "Move_ID", 7, "Move_ticket", "Move_ticket_ID");
    };
    const QString loaded = stored();
    {
        // The unit is scoped so it ends at the closing brace; its writes are kept only through the
        // explicit commit below.
        Transaction unit(db);
        audit::RowWatch watch(db, t.session(), "Move_order", "Move_ID", 7);
        // The watch also covers the Move_ticket rows with this Move_ID, comparing their ticket_id
        // column and telling the lines apart by Move_ticket_ID.
        watch.watchLines("Move_ticket", "Move_ID", {"ticket_id"}, "Move_ticket_ID");
        QCOMPARE(watch.storedBefore(), loaded);
        // The unit's writes: one header column changed, then a third line carrying ticket 10.
        QVERIFY(db.exec("UPDATE Move_order SET phong = '13900000002' WHERE Move_ID = 7"));
        QVERIFY(db.exec(
            "INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (3, 7, 10)"));
        QString error;
        // finish writes the trail row for the Change action and fills storedAfter. It has to
        // succeed before the commit, or the unit would keep writes that have no trail row.
        QVERIFY2(watch.finish(audit::action::Change, &error), qPrintable(error));
        // what the unit wrote, as a later storedText reads it
        QCOMPARE(watch.storedAfter(), stored());
        QVERIFY(watch.storedAfter() != loaded);
        QVERIFY(unit.commit());
    }
    // the trail lists the lines by ticket number, as it always has, whatever order they were read
    // in
    const QString changes =
        db.scalar("SELECT changes FROM audit_log ORDER BY log_id DESC").toString();
    // Lines are listed by ticket number, although the line ids ran 50, 30, 10. Before the unit
    // this gives 30; 50, and after it 10; 30; 50.
    QCOMPARE(changes,
             QString("phong: 13900000001 → 13900000002\nMove_ticket: 30; 50 → 10; 30; 50"));
}

// The rows cover plain figures, five-decimal figures, and whole numbers with an empty insured
// value. One goods name holds a quote and a backslash. Each row checks that what a save sent and
// what the database kept cannot drift apart through rounding or escaping.
void TestRoad::aSaveKnowsWhatItStored_data() {
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("bjje");
    QTest::addColumn<QString>("freight");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "3.5"
                           << "0.4"
                           << "100"
                           << ""
                           << "电视机";
    QTest::newRow("five decimals") << "12.34567"
                                   << "0.00005"
                                   << "99.99999"
                                   << "7.12345"
                                   << "冰箱";
    QTest::newRow("whole numbers") << "12"
                                   << "0"
                                   << ""
                                   << "30.0"
                                   << "洗衣机 'A' \\ B";
}

// A save writes its trail and keeps the note's stored text from what it sent, reading nothing
// back: both must be what the database holds, or a second save of the same draft would be
// refused as another clerk's change, and the trail would say what was not stored.
void TestRoad::aSaveKnowsWhatItStored() {
    // freight doubles as the header weight and the bill total; an empty value leaves the header
    // weight empty and gives the bill its default total.
    QFETCH(QString, weight);
    QFETCH(QString, volume);
    QFETCH(QString, bjje);
    QFETCH(QString, freight);
    QFETCH(QString, name);
    TestDatabase t;
    Database& db = t.db();
    consignment::GoodsLine line = goodsLine(name);
    line.weight = weight;
    line.volume = volume;
    line.insuredValue = bjje;
    // A storage-day count is set on this line only, so the two lines of the note differ in that
    // column too.
    line.storday = 5;
    consignment::NoteDraft draft = *consignment::NoteDraft::create(db);
    draft.addLine(line);
    draft.addLine(goodsLine(QStringLiteral("空调")));
    consignment::NoteHeader h = noteHeader(QStringLiteral("上海"), 4);
    // a note's header takes its amounts to two decimals (the lines keep what they were given)
    h.weight = freight.isEmpty() ? freight : plainDecimal(freight.toDouble());
    h.volume = plainDecimal(volume.toDouble());
    QString error;
    QVERIFY2(draft.save(db, t.session(), h, QStringLiteral("北京"), &error), qPrintable(error));
    const int note = draft.noteId();
    // The newest trail row is the one the note's creation just wrote.
    const QString made = db.scalar("SELECT changes FROM audit_log ORDER BY log_id DESC").toString();
    // The expected header text is built by diffing nothing against the row read back from the
    // database. It is therefore what was stored, not what was sent.
    const QString header = audit::changesText(
        audit::changes({}, audit::readRow(db, "O_Trans_order", "Otrans_id", note)));
    // (a server names the columns in lower case)
    QVERIFY2(made.toLower().startsWith(header.toLower() + "\no_trans_detail: (空) → "),
             qPrintable(made + "\n---\n" + header));
    // the same draft saved again is no conflict, and the trail names only what changed
    h.receName = QStringLiteral("李雷");
    // This second save of the same draft must find no conflict. Its trail must name only the one
    // field that changed, which shows the draft's remembered text matched the stored decimals and
    // quotes exactly.
    QVERIFY2(draft.save(db, t.session(), h, QStringLiteral("北京"), &error), qPrintable(error));
    QCOMPARE(db.scalar("SELECT changes FROM audit_log ORDER BY log_id DESC").toString(),
             QString("Rece_name: 周敏 → 李雷"));
    // and another clerk's change in between is still noticed
    QVERIFY(db.exec("UPDATE O_Trans_order SET Rece_tel = '021-99' WHERE Otrans_id = ?", {note}));
    h.receName = QStringLiteral("韩梅梅");
    // The draft's own earlier save does not mask a foreign change made after it.
    QVERIFY(!draft.save(db, t.session(), h, QStringLiteral("北京"), &error));
    QVERIFY2(error.contains("已被其他用户修改"), qPrintable(error));

    // a bill: tickets put on, one taken off and another put on by the same draft
    QList<qint64> tickets;
    // Three notes are each processed into one waiting ticket for the bill below.
    for (int i = 0; i < 3; ++i)
        tickets << *road::processNote(db, t.session(),
                                      makeNote(t, {QStringLiteral("货%1").arg(i)}));
    road::BillDraft bill = *road::BillDraft::create(db);
    bill.addTickets({tickets[0], tickets[1]});
    error.clear();
    road::Bill b = filledBill();
    // as 确定 takes it: two decimals, not below the prepaid freight
    b.totalFreight =
        freight.isEmpty() ? QStringLiteral("500") : QString::number(freight.toDouble(), 'f', 2);
    b.prepaidFreight = QStringLiteral("0");
    QVERIFY2(bill.save(db, t.session(), b, &error), qPrintable(error));
    // The draft takes one ticket off and puts another on after its first save, so the next save
    // both deletes and adds a line.
    bill.removeTickets({tickets[0]});
    bill.addTickets({tickets[2]});
    b.phong = QStringLiteral("13900000009");
    error.clear();
    QVERIFY2(bill.save(db, t.session(), b, &error), qPrintable(error));
    // The trail lists the ticket numbers before and after, in order: the first and second tickets
    // become the second and third.
    QCOMPARE(db.scalar("SELECT changes FROM audit_log ORDER BY log_id DESC").toString(),
             QString("phong: 13800000000 → 13900000009\nMove_ticket: %1; %2 → %2; %3")
                 .arg(tickets[0])
                 .arg(tickets[1])
                 .arg(tickets[2]));
    // A third save from the same draft and a save from a freshly loaded draft must both pass. The
    // bill's remembered text therefore matches its stored lines after they were changed.
    b.sjName = QStringLiteral("李师傅");
    QVERIFY2(bill.save(db, t.session(), b, &error), qPrintable(error));
    QVERIFY(road::BillDraft::load(db, bill.billId()).save(db, t.session(), b, &error));
}

// The trail records the window name and the person's login name, not the display name, as
// user_name and window_name.
void TestRoad::everySaveLeavesItsTrail() {
    TestDatabase t;
    // the person at work in a window, as the window hands it to its calls
    t.session() =
        UiSession(Actor{7, QStringLiteral("zhang"), QStringLiteral("张三"), Role::Admin, {}},
                  QStringLiteral("收货维护"));
    // a new note: its fields and its goods lines, named by the note's key
    const int note = makeNote(t, {QStringLiteral("电视机")});
    // Creating the note writes a single trail row that holds both the header fields and the goods
    // lines.
    QList<TrailRow> rows = trailAfter(t, 0);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].action, QString("新增"));
    QCOMPARE(rows[0].table, QString("O_Trans_order"));
    QCOMPARE(rows[0].key, QString::number(note));
    QCOMPARE(rows[0].user, QString("zhang"));
    QCOMPARE(rows[0].window, QString("收货维护"));
    QVERIFY2(rows[0].changes.contains("Rece_name: (空) → 周敏"), qPrintable(rows[0].changes));
    QVERIFY(rows[0].changes.contains("O_Trans_detail: (空) → ") &&
            rows[0].changes.contains("电视机"));

    // an edit: only what changed, old and new
    qint64 mark = lastTrailRow(t);
    consignment::NoteDraft edit = consignment::NoteDraft::load(t.db(), note, status::Unprocessed);
    consignment::NoteHeader h = noteHeader(QStringLiteral("上海"), 2);
    h.receName = QStringLiteral("李雷");
    QVERIFY(edit.save(t.db(), t.session(), h, QStringLiteral("北京")));
    rows = trailAfter(t, mark);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].action, QString("修改"));
    QVERIFY2(rows[0].changes.contains("Rece_name: 周敏 → 李雷"), qPrintable(rows[0].changes));
    // An unchanged field such as the sender's name is absent from an edit's row.
    QVERIFY(!rows[0].changes.contains("Send_name"));
    // a goods line's kind alone changed is in the trail too
    mark = lastTrailRow(t);
    consignment::NoteDraft kind = consignment::NoteDraft::load(t.db(), note, status::Unprocessed);
    // The loaded line is copied, its kind changed, and it is put back at the same index; the trail
    // must still record the change when it is the only one.
    consignment::GoodsLine changedLine = kind.lines().first().line;
    changedLine.character = QStringLiteral("易碎品");
    kind.replaceLine(0, changedLine);
    QVERIFY(kind.save(t.db(), t.session(), h, QStringLiteral("北京")));
    rows = trailAfter(t, mark);
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows[0].changes.contains("普通货物") && rows[0].changes.contains("易碎品"),
             qPrintable(rows[0].changes));

    // processing, a bill, its departure and completion: one row each, with the step's fields
    mark = lastTrailRow(t);
    // Processing, a bill save, a departure and a completion follow one another on the same note
    // and ticket.
    const qint64 ticket = *road::processNote(t.db(), t.session(), note);
    const int bill = makeBill(t, {ticket});
    QVERIFY(road::departBill(t.db(), t.session(), bill) &&
            road::completeBill(t.db(), t.session(), bill));
    rows = trailAfter(t, mark);
    QStringList steps;
    for (const TrailRow& r : rows)
        steps << r.action + "/" + r.table;
    // Five rows in this order: processing writes two (the note's status change and the new
    // ticket), and the bill's creation, departure and completion write one each.
    QCOMPARE(steps, QStringList({"处理/O_Trans_order", "新增/P_Task_ticket", "新增/Move_order",
                                 "起运/Move_order", "完成/Move_order"}));
    // The note's processing row shows its status going from unprocessed to processed.
    QVERIFY(rows[0].changes.contains(QString("status: 未处理 → 已处理")));
    // The bill's creation row lists the ticket on it, starting from empty.
    QVERIFY(rows[2].changes.contains(QString("Move_ticket: (空) → %1").arg(ticket)));
    QVERIFY(rows[3].changes.contains(QString("status: 未起运 → 已起运")));

    // a refused step writes nothing, the trail included
    mark = lastTrailRow(t);
    QString error;
    // The bill has already completed, so departing it again is refused; the note is no longer
    // unprocessed, so deleting it as unprocessed is refused too.
    QVERIFY(!road::departBill(t.db(), t.session(), bill, &error));
    QVERIFY(!consignment::deleteNote(t.db(), t.session(), note, status::Unprocessed, &error));
    QCOMPARE(trailAfter(t, mark).size(), 0);

    // a deleted note keeps its last values in the trail
    const int other = makeNote(t, {QStringLiteral("冰箱")});
    mark = lastTrailRow(t);
    // A deletion row shows each old value going to empty, goods lines included.
    QVERIFY(consignment::deleteNote(t.db(), t.session(), other, status::Unprocessed));
    rows = trailAfter(t, mark);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].action, QString("删除"));
    QVERIFY(rows[0].changes.contains("Rece_name: 周敏 → (空)") && rows[0].changes.contains("冰箱"));
}

// Each role's expected rights in three areas. The administrator has all three, the entry clerk
// notes only, the dispatcher processing and bills only, and finance and read-only have none.
void TestRoad::rolesRefuseWrites_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("entry");    // a note saved
    QTest::addColumn<bool>("dispatch"); // a note processed and a bill saved
    QTest::addColumn<bool>("master");   // a vehicle added
    QTest::newRow("管理员") << int(Role::Admin) << true << true << true;
    QTest::newRow("录单员") << int(Role::Entry) << true << false << false;
    QTest::newRow("调度员") << int(Role::Dispatch) << false << true << false;
    QTest::newRow("财务") << int(Role::Finance) << false << false << false;
    QTest::newRow("只读") << int(Role::ReadOnly) << false << false << false;
}

void TestRoad::rolesRefuseWrites() {
    // The role is carried as an int in the data table and converted back to Role when the actor is
    // built.
    QFETCH(int, role);
    QFETCH(bool, entry);
    QFETCH(bool, dispatch);
    QFETCH(bool, master);
    TestDatabase t;
    // This note is written while the session still belongs to the administrator, so there is a
    // waiting note to process whatever role follows.
    const int waiting = makeNote(t, {QStringLiteral("书")}); // written as the administrator
    // Only the person changes; the window the session names stays the same.
    t.session().setPerson(Actor{3, QStringLiteral("li"), QStringLiteral("李四"), Role(role), {}});
    // The trail mark and the note count are taken after the setup writes, so only the writes made
    // under the tested role are counted.
    const qint64 mark = lastTrailRow(t);
    const int notes = t.count("O_Trans_order");

    QString error;
    consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
    draft.addLine(goodsLine(QStringLiteral("书")));
    QCOMPARE(draft.save(t.db(), t.session(), noteHeader(QStringLiteral("上海"), 2),
                        QStringLiteral("北京"), &error),
             entry);
    QCOMPARE(t.count("O_Trans_order"), notes + (entry ? 1 : 0));
    if (!entry)
        QVERIFY2(error.contains("没有录单的权限"), qPrintable(error));

    // A processing refused for the role must leave the note in the unprocessed status.
    const std::optional<int> ticket = road::processNote(t.db(), t.session(), waiting, &error);
    QCOMPARE(ticket.has_value(), dispatch);
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", waiting),
             dispatch ? status::Processed : status::Unprocessed);
    // With dispatch rights the new ticket goes on a bill that saves. Without them the ticket list
    // is empty, and that save must be refused as well.
    QCOMPARE(makeBill(t, ticket ? QList<qint64>{*ticket} : QList<qint64>{}) > 0, dispatch);

    fleet::Truck truck;
    truck.no = QStringLiteral("京B00001");
    QCOMPARE(fleet::insertTruck(t.db(), t.session(), truck, &error), master);
    QCOMPARE(t.count("truck_info"), master ? 1 : 0);
    // what was refused left no trail; what was done did
    QCOMPARE(trailAfter(t, mark).size(), (entry ? 1 : 0) + (dispatch ? 3 : 0) + (master ? 1 : 0));
}

// Seven tickets are stored with repeated places and one null place. ticketPlaces must give each
// non-null place once, in the order the engine's own grouping gives: three places.
void TestRoad::ticketPlacesEachOnce() {
    TestDatabase t;
    const QVariantList places = {"上海", "北京", "上海", QVariant(), "广州", "北京", "上海"};
    for (int i = 0; i < places.size(); ++i)
        QVERIFY(t.db().exec(
            QStringLiteral("INSERT INTO P_Task_ticket (ticket_id, ticket_no, Rece_addr, status) "
                           "VALUES (?, ?, ?, ?)"),
            {i + 1, QString::number(i + 1), places[i], status::Unprocessed}));
    QStringList grouped; // as a pass over every ticket gives them, in the engine's own order
    QSqlQuery q =
        t.db().select(QStringLiteral("SELECT Rece_addr FROM P_Task_ticket WHERE Rece_addr IS NOT "
                                     "NULL GROUP BY Rece_addr ORDER BY Rece_addr"));
    while (q.next())
        grouped << q.value(0).toString();
    QCOMPARE(grouped.size(), 3);
    QCOMPARE(consignment::ticketPlaces(t.db()), grouped);
    QVERIFY(t.db().exec(QStringLiteral("DELETE FROM P_Task_ticket")));
    // With no tickets left the list is empty, not a list holding a blank place.
    QCOMPARE(consignment::ticketPlaces(t.db()), QStringList());
}

// Every field that is copied from the note to the ticket and its goods is given a value of its own
// here.
void TestRoad::processingCopiesNoteAndGoods() {
    TestDatabase t;
    // every field that travels to the ticket has a value of its own, so a swap or a drop shows
    consignment::NoteHeader h = noteHeader(QStringLiteral("上海"), 5);
    h.sendTel = QStringLiteral("010-64881234");
    h.receTel = QStringLiteral("021-63457777");
    // Times are fixed to whole minutes so the dates read back compare exactly with the ones typed.
    h.isDate = QDateTime(QDate(2026, 11, 2), QTime(9, 30));
    h.receDate = QDateTime(QDate(2026, 11, 6), QTime(17, 0));
    h.step = QStringLiteral("加急");
    h.weight = QStringLiteral("12.5"); // the weight
    h.volume = QStringLiteral("0.75");
    h.maker = QStringLiteral("张三");
    consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
    consignment::GoodsLine tv = goodsLine(QStringLiteral("电视机"));
    tv.unit = QStringLiteral("台");
    tv.character = QStringLiteral("易碎物品");
    tv.storday = 30;
    tv.amount = QStringLiteral("3");
    tv.weight = QStringLiteral("7.25");
    tv.volume = QStringLiteral("0.6");
    consignment::GoodsLine fridge = goodsLine(QStringLiteral("冰箱"));
    fridge.storday = 7;
    draft.addLine(tv);
    draft.addLine(fridge);
    QString err;
    QVERIFY2(draft.save(t.db(), t.session(), h, QStringLiteral("北京"), &err), qPrintable(err));
    const int withGoods = draft.noteId();
    // a note without goods lines, as an older program could leave one (a save needs a line)
    consignment::NoteDraft bareDraft = *consignment::NoteDraft::create(t.db());
    bareDraft.addLine(goodsLine(QStringLiteral("书")));
    QVERIFY(bareDraft.save(t.db(), t.session(), noteHeader(QStringLiteral("广州"), 3),
                           QStringLiteral("北京")));
    const int bare = bareDraft.noteId();
    // The goods lines are removed directly, since a draft refuses to save a note with none.
    QVERIFY(t.db().exec("DELETE FROM O_Trans_detail WHERE Otrans_id = ?", {bare}));

    const std::optional<int> n = road::processNote(t.db(), t.session(), withGoods, &err);
    QVERIFY2(n, qPrintable(err));
    QCOMPARE(*n, 3); // A + 2 on a table without the row
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", withGoods), status::Processed);
    // Processing marks the note processed; the new ticket starts unprocessed, waiting for a bill.
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", *n), status::Unprocessed);
    QCOMPARE(
        t.db().scalar("SELECT ticket_no FROM P_Task_ticket WHERE ticket_id = ?", {*n}).toString(),
        QString("3"));
    QCOMPARE(t.db().scalar("SELECT Otrans_id FROM P_Task_ticket WHERE ticket_id = ?", {*n}).toInt(),
             withGoods);
    // each copied column holds the note's value of the same column
    const QStringList copied = {"Is_date",   "Send_addr", "Send_name",    "Send_tel",  "Rece_addr",
                                "Rece_name", "Rece_tel",  "Rece_unit",    "Rece_date", "Step",
                                "freight",   "Volume",    "Total_amount", "Add_name",  "Add_date"};
    // For each column the note's value must not be null, so an empty value copied onto an empty
    // ticket cannot pass by accident.
    for (const QString& col : copied) {
        const QVariant note = t.db().scalar(
            QStringLiteral("SELECT %1 FROM O_Trans_order WHERE Otrans_id = ?").arg(col),
            {withGoods});
        const QVariant ticket = t.db().scalar(
            QStringLiteral("SELECT %1 FROM P_Task_ticket WHERE ticket_id = ?").arg(col), {*n});
        QVERIFY2(!note.isNull(), qPrintable(col));
        QVERIFY2(note.toString() == ticket.toString(),
                 qPrintable(QStringLiteral("%1: note %2, ticket %3")
                                .arg(col, note.toString(), ticket.toString())));
    }
    // and those are the values typed, not a neighbour's
    QSqlQuery q = t.db().select(
        QStringLiteral("SELECT Send_tel, Rece_tel, freight, Volume, Add_name, Is_date, Rece_date, "
                       "Total_amount, Step FROM P_Task_ticket WHERE ticket_id = ?"),
        {*n});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), h.sendTel);
    QCOMPARE(q.value(1).toString(), h.receTel);
    QCOMPARE(q.value(2).toDouble(), 12.5);
    QCOMPARE(q.value(3).toDouble(), 0.75);
    QCOMPARE(q.value(4).toString(), QString("张三"));
    // Dates are read back through Dialect::dateFrom before they are compared with the typed
    // QDateTime.
    QCOMPARE(Dialect::dateFrom(q.value(5)), h.isDate);
    QCOMPARE(Dialect::dateFrom(q.value(6)), h.receDate);
    // The ticket's Total_amount carries the pieces given in the header, 5.
    QCOMPARE(q.value(7).toInt(), 5);
    QCOMPARE(q.value(8).toString(), QString("加急"));

    // the goods lines are copied under their own ids, for this note only, column for column
    QCOMPARE(t.count("p_ticket_goods", "ticket_id = ? AND Otrans_id = ?", {*n, withGoods}), 2);
    // Each copied goods line is joined to its source detail row by P_ID = ID. Columns 2 to 8 are
    // the copy and 9 to 15 the source, seven each, so column c pairs with c + 7.
    QSqlQuery g = t.db().select(QStringLiteral("SELECT d.ID, g.P_ID, g.T_goods_name, g.T_unit, "
                                               "g.T_character, g.Storday, g.T_amount, g.T_weight, "
                                               "g.Volume, d.T_goods_name, d.T_unit, d.T_character, "
                                               "d.Storday, d.T_amount, d.T_weight, d.Volume "
                                               "FROM p_ticket_goods g JOIN O_Trans_detail d ON "
                                               "d.ID = g.P_ID WHERE g.ticket_id = ? ORDER BY d.ID"),
                                {*n});
    int lines = 0;
    while (g.next()) {
        ++lines;
        // Column 1 is the copy's P_ID and column 0 the source's ID; they must be equal.
        QCOMPARE(g.value(1).toInt(), g.value(0).toInt());
        for (int c = 2; c <= 8; ++c)
            QVERIFY2(g.value(c).toString() == g.value(c + 7).toString(),
                     qPrintable(QStringLiteral("goods column %1: %2 / %3")
                                    .arg(c)
                                    .arg(g.value(c).toString(), g.value(c + 7).toString())));
    }
    QCOMPARE(lines, 2);
    // The lowest P_ID belongs to the first line added, the television, whose distinct values are
    // then checked one by one.
    QSqlQuery first = t.db().select(
        QStringLiteral("SELECT T_goods_name, T_unit, T_character, Storday, T_amount, T_weight, "
                       "Volume FROM p_ticket_goods WHERE ticket_id = ? ORDER BY P_ID"),
        {*n});
    QVERIFY(first.next());
    QCOMPARE(first.value(0).toString(), QString("电视机"));
    QCOMPARE(first.value(1).toString(), QString("台"));
    QCOMPARE(first.value(2).toString(), QString("易碎物品"));
    QCOMPARE(first.value(3).toInt(), 30);
    QCOMPARE(first.value(4).toInt(), 3);
    QCOMPARE(first.value(5).toDouble(), 7.25);
    QCOMPARE(first.value(6).toDouble(), 0.6);

    // a note without goods lines makes a ticket without goods
    const std::optional<int> m = road::processNote(t.db(), t.session(), bare);
    QVERIFY(m);
    QCOMPARE(t.count("P_Task_ticket", "ticket_id = ?", {*m}), 1);
    QCOMPARE(t.count("p_ticket_goods", "ticket_id = ?", {*m}), 0);
}

void TestRoad::processingNumbersConsecutively() {
    TestDatabase t;
    const int a = makeNote(t, {QStringLiteral("书")}), b = makeNote(t, {QStringLiteral("书")});
    const std::optional<int> first = road::processNote(t.db(), t.session(), a),
                             second = road::processNote(t.db(), t.session(), b);
    QVERIFY(first && second);
    // Two processings in a row take consecutive ticket numbers.
    QCOMPARE(*second, *first + 1);
    // the stored counter stays one below the last number issued
    QCOMPARE(GetAutoNum(t.db(), "P_Task_ticket", "ticket_id"), std::optional<int>(*second - 1));
}

void TestRoad::failedProcessingWritesNothing() {
    TestDatabase t;
    const int note = makeNote(t, {QStringLiteral("电视机")});
    // a ticket already holds the number the next check would take
    QVERIFY(
        t.db().exec("INSERT INTO P_Task_ticket (ticket_id, ticket_no, status) VALUES (3, '3', ?)",
                    {status::Unprocessed}));
    QString err;
    // The clashing ticket number makes the processing fail. The whole unit is undone: the note's
    // status, the ticket count, the goods and the open transaction are all as before.
    QVERIFY(!road::processNote(t.db(), t.session(), note, &err));
    QVERIFY(!err.isEmpty());
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", note), status::Unprocessed);
    QCOMPARE(t.count("P_Task_ticket"), 1);
    QCOMPARE(t.count("p_ticket_goods"), 0);
    QVERIFY(!t.db().inTransaction());
}

void TestRoad::noteDraftTakesNumbersAtSave() {
    TestDatabase t;
    // nothing is written while the draft is filled
    consignment::NoteDraft mine = *consignment::NoteDraft::create(t.db());
    // A new draft shows the next note number, 1, without storing anything or taking the number.
    QCOMPARE(mine.noteId(), 1);
    mine.addLine(goodsLine("电视机"));
    mine.addLine(goodsLine("冰箱"));
    // Replacing the second line keeps the line count at two, so the totals are 2 + 2 = 4 pieces
    // and 3.5 + 3.5 = 7 weight.
    mine.replaceLine(1, goodsLine("洗衣机"));
    QCOMPARE(mine.totals().amount, QStringLiteral("4"));
    QCOMPARE(mine.totals().weight, QStringLiteral("7"));
    QCOMPARE(t.count("O_Trans_detail"), 0);
    // The detail counter has not moved while the draft was filled.
    QCOMPARE(*bhzt::read(t.db(), "O_Trans_detail"), 1);

    // another clerk saves first under the number shown to both
    const int other = makeNote(t, {"书"});
    QCOMPARE(other, 1);
    QString err;
    QVERIFY2(mine.save(t.db(), t.session(), noteHeader("上海", 4), "北京", &err), qPrintable(err));
    // The number is taken at save time, so this note becomes 2 and its document number is built
    // from it.
    QCOMPARE(mine.noteId(), 2); // the next free number, not the one shown
    QCOMPARE(t.db().scalar("SELECT Otrans_NO FROM O_Trans_order WHERE Otrans_id = 2").toString(),
             QStringLiteral("NO.2"));
    QCOMPARE(t.count("O_Trans_detail", "Otrans_id = 2"), 2);
    // Its lines are numbered after the other note's single line, getting ids 2 and 3; the replaced
    // line is one of them.
    QCOMPARE(
        t.count("O_Trans_detail", "Otrans_id = 2 AND T_goods_name = '洗衣机' AND ID IN (2, 3)"), 1);
    // The counters now hold the next free numbers: 3 for notes and 4 for lines.
    QCOMPARE(*bhzt::read(t.db(), "O_Trans_order"), 3);
    QCOMPARE(*bhzt::read(t.db(), "O_Trans_detail"), 4);

    // a save that fails writes nothing, moves no counter and keeps the draft for another try
    consignment::NoteDraft failing = *consignment::NoteDraft::create(t.db());
    failing.addLine(goodsLine("书"));
    // A stray detail row takes line id 4, the number this draft's line would get.
    QVERIFY(t.db().exec(
        "INSERT INTO O_Trans_detail (Otrans_id, ID) VALUES (99, 4)")); // the line number is taken
    // The duplicate makes the save fail. The note count and both counters stay where they were,
    // and the draft keeps its number 3 and its line for another try.
    QVERIFY(!failing.save(t.db(), t.session(), noteHeader("上海", 2), "北京", &err));
    QVERIFY2(err.contains("数据重复"), qPrintable(err));
    QCOMPARE(t.count("O_Trans_order"), 2);
    QCOMPARE(*bhzt::read(t.db(), "O_Trans_order"), 3);
    QCOMPARE(*bhzt::read(t.db(), "O_Trans_detail"), 4);
    QCOMPARE(failing.noteId(), 3);
    QCOMPARE(failing.lineCount(), 1);
    QVERIFY(!t.db().inTransaction());
    // Once the clash is gone, the same draft saves under 3 with its one line.
    QVERIFY(t.db().exec("DELETE FROM O_Trans_detail WHERE Otrans_id = 99"));
    QVERIFY2(failing.save(t.db(), t.session(), noteHeader("上海", 2), "北京", &err),
             qPrintable(err));
    QCOMPARE(t.count("O_Trans_detail", "Otrans_id = 3"), 1);
}

void TestRoad::editedNoteConflicts() {
    TestDatabase t;
    const int note = makeNote(t, {"电视机", "冰箱"});
    // The draft holds both lines in order; one is removed and one added in memory only.
    consignment::NoteDraft edit = consignment::NoteDraft::load(t.db(), note, status::Unprocessed);
    QCOMPARE(edit.lineCount(), 2);
    QCOMPARE(edit.lines().at(1).line.name, QStringLiteral("冰箱"));
    edit.removeLine(0);
    edit.addLine(goodsLine("空调"));
    // another clerk processes the note meanwhile: the edit is refused and changes nothing
    QVERIFY(road::processNote(t.db(), t.session(), note));
    QString err;
    // The note was processed after the draft was loaded, so the save is refused. The error names
    // the note's number.
    QVERIFY(!edit.save(t.db(), t.session(), noteHeader("广州", 4), "北京", &err));
    QVERIFY2(err.contains("NO.1"), qPrintable(err));
    // Both stored lines remain, untouched by the refused edit.
    QCOMPARE(t.count("O_Trans_detail", "Otrans_id = ?", {note}), 2);
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", note), status::Processed);
    // Deleting the note as unprocessed is refused as well, since its status has moved on.
    QVERIFY(!consignment::deleteNote(t.db(), t.session(), note, status::Unprocessed, &err));
    QCOMPARE(t.count("O_Trans_order"), 1);

    // an edit of a note as it still is keeps the kept line's number and numbers the new one
    const int other = makeNote(t, {"书", "笔"});
    consignment::NoteDraft ok = consignment::NoteDraft::load(t.db(), other, status::Unprocessed);
    // The second line's id is taken before the first line is removed. After the save, that line
    // must still carry the same id.
    const int kept = ok.lines().at(1).lineId;
    ok.removeLine(0);
    ok.addLine(goodsLine("纸"));
    QVERIFY2(ok.save(t.db(), t.session(), noteHeader("广州", 4), "北京", &err), qPrintable(err));
    QCOMPARE(t.count("O_Trans_detail", "Otrans_id = ?", {other}), 2);
    QCOMPARE(t.count("O_Trans_detail", "Otrans_id = ? AND ID = ? AND T_goods_name = '笔'",
                     {other, kept}),
             1);
    QCOMPARE(t.db()
                 .scalar("SELECT Rece_addr FROM O_Trans_order WHERE Otrans_id = ?", {other})
                 .toString(),
             QStringLiteral("广州"));
}

void TestRoad::movingTicketsOnAndOff() {
    TestDatabase t;
    const qint64 t1 = *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}));
    const qint64 t2 = *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}));
    // Setting the line counter to 40 makes the numbers the save takes easy to see.
    QVERIFY(t.db().exec("UPDATE bhzt SET table_num = 40 WHERE table_name = 'Move_ticket'"));

    // lines are numbered in a run from the counter, in the order the tickets came on
    road::BillDraft draft = *road::BillDraft::create(t.db());
    // The repeated ticket is ignored, so only 2 tickets are added.
    QCOMPARE(draft.addTickets({t2, t1, t2}), 2);
    QCOMPARE(t.count("Move_ticket"), 0); // nothing written before the save
    QVERIFY(draft.save(t.db(), t.session(), filledBill()));
    const int bill = draft.billId();
    // Lines are numbered in the order the tickets came on: the second ticket gets 40 and the first
    // gets 41.
    QCOMPARE(
        t.count("Move_ticket", "Move_ticket_ID = 40 AND ticket_id = ? AND Move_ID = ?", {t2, bill}),
        1);
    QCOMPARE(
        t.count("Move_ticket", "Move_ticket_ID = 41 AND ticket_id = ? AND Move_ID = ?", {t1, bill}),
        1);
    // The counter now holds the next free line number, 42.
    QCOMPARE(*bhzt::read(t.db(), "Move_ticket"), 42);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", t1), status::Processed);
    // Total_amount counts the tickets on the bill, 2 here and 1 after the edit below.
    QCOMPARE(t.db().scalar("SELECT Total_amount FROM Move_order WHERE Move_ID = ?", {bill}).toInt(),
             2);

    // an edit taking a ticket off returns it; the count follows
    road::BillDraft edit = road::BillDraft::load(t.db(), bill);
    // A loaded draft lists its tickets in line order, the order they were put on.
    QCOMPARE(edit.tickets(), (QList<qint64>{t2, t1}));
    QCOMPARE(edit.removeTickets({t2}), 1);
    // removed() lists the tickets taken off since the draft was loaded.
    QCOMPARE(edit.removed(), QList<qint64>{t2});
    QVERIFY(edit.save(t.db(), t.session(), filledBill()));
    // Saving the edit returns the removed ticket to unprocessed, so another bill can carry it.
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", t2), status::Unprocessed);
    QCOMPARE(road::lineCount(t.db(), bill), 1);
    QCOMPARE(t.db().scalar("SELECT Total_amount FROM Move_order WHERE Move_ID = ?", {bill}).toInt(),
             1);
    // An edit takes no new bill number: the bill counter stays one above this bill.
    QCOMPARE(*bhzt::read(t.db(), "Move_order"), bill + 1);
}

void TestRoad::secondBillForATicketWritesNothing() {
    TestDatabase t;
    const qint64 shared =
        *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}));
    const qint64 own = *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}));
    // two clerks put the same waiting ticket on their drafts
    road::BillDraft first = *road::BillDraft::create(t.db()),
                    second = *road::BillDraft::create(t.db());
    first.addTickets({shared});
    second.addTickets({own, shared});
    QVERIFY(first.save(t.db(), t.session(), filledBill()));
    const int lines = *bhzt::read(t.db(), "Move_ticket"), bills = *bhzt::read(t.db(), "Move_order");
    QString err;
    // The shared ticket is already on the first bill, so the second draft's whole save is refused:
    // no bill, no line, no status change on its own ticket, and no counter moved.
    QVERIFY(!second.save(t.db(), t.session(), filledBill(), &err));
    QCOMPARE(err, QStringLiteral("作业票 %1 已被其他运输单装载，运输单没有保存。").arg(shared));
    QCOMPARE(t.count("Move_order"), 1);
    QCOMPARE(t.count("Move_ticket"), 1);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", own), status::Unprocessed);
    QCOMPARE(*bhzt::read(t.db(), "Move_ticket"), lines);
    QCOMPARE(*bhzt::read(t.db(), "Move_order"), bills);
    // The refused draft is still new, so a retry creates the bill rather than editing one.
    QVERIFY(second.isNew());
    // without the taken ticket it goes through, under the next number
    second.removeTickets({shared});
    // Because the refused save took no number, the retry takes the number right after the first
    // bill.
    QVERIFY(second.save(t.db(), t.session(), filledBill(), &err));
    QCOMPARE(second.billId(), first.billId() + 1);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", own), status::Processed);
}

void TestRoad::staleStepsAreRefused() {
    // each step checks the state it was offered under; a second clerk's same step is refused
    TestDatabase t;
    const int note = makeNote(t, {QStringLiteral("书")});
    const qint64 ticket = *road::processNote(t.db(), t.session(), note);
    QString err;
    // A second processing of the same note is refused; the error takes the name and time of the
    // earlier processing from the change log.
    QVERIFY(!road::processNote(t.db(), t.session(), note, &err));
    // who processed it and when, from the change log
    QVERIFY2(err.startsWith("托运单 NO.1 已被其他用户审核（") && err.contains(" 于 "),
             qPrintable(err));
    QCOMPARE(t.count("P_Task_ticket"), 1);
    // The stored ticket counter is still one below the only ticket issued, so the refused
    // processing took no number.
    QCOMPARE(*GetAutoNum(t.db(), "P_Task_ticket", "ticket_id"), int(ticket) - 1);

    const int bill = makeBill(t, {ticket});
    // This draft is loaded before the departure, which makes it stale.
    road::BillDraft stale = road::BillDraft::load(t.db(), bill);
    QVERIFY(road::departBill(t.db(), t.session(), bill));
    err.clear();
    QVERIFY(!road::departBill(t.db(), t.session(), bill, &err));
    QVERIFY(err.contains("运输单 NO.1"));
    QVERIFY(!stale.save(t.db(), t.session(), filledBill(), &err)); // no edit after departure
    QVERIFY(!road::deleteBill(t.db(), t.session(), bill, &err));   // nor a delete
    // The refused edit and delete left the ticket on the bill, still processed.
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", ticket), status::Processed);
    QVERIFY(road::completeBill(t.db(), t.session(), bill));
    // A second completion of the same bill is refused, and the bill stays completed.
    QVERIFY(!road::completeBill(t.db(), t.session(), bill, &err));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", bill), status::Completed);
}

// The rows follow the order in which the bill checks run. The last row blanks nothing and expects
// no field and no message.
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
    QTest::newRow("prepaid") << "beforFund" << int(road::BillField::BeforFund)
                             << "没有填写预付运费!";
    QTest::newRow("complete") << "" << int(road::BillField::None) << "";
}

// The named field is set to spaces and every field after it is emptied. checkBill must report the
// first field in order, and must treat a field of spaces as blank.
void TestRoad::billChecksInOrder() {
    QFETCH(QString, blank);
    QFETCH(int, field);
    QFETCH(QString, message);
    road::Bill b = filledBill();
    // the named field is blank, and so is every field checked after it
    QList<std::pair<QString, QString*>> order = {
        {"receAddr", &b.receAddr},       {"truckNo", &b.truckNo},
        {"sjName", &b.sjName},           {"phong", &b.phong},
        {"payType", &b.payType},         {"tatlFund", &b.totalFreight},
        {"beforFund", &b.prepaidFreight}};
    // after turns true at the named field and stays true. With an empty name no key matches, so
    // nothing is blanked.
    bool after = false;
    for (auto& [name, value] : order) {
        after = after || name == blank;
        if (after)
            *value = name == blank ? QStringLiteral("  ") : QString();
    }
    // Example: for the truck row the place is filled, the truck number is spaces and the driver
    // onward are empty, so TruckNo and its message are expected.
    const road::BillCheck c = road::checkBill(b);
    QCOMPARE(int(c.field), field);
    QCOMPARE(c.message, message);
}

void TestRoad::savedBillAndNextNumber() {
    TestDatabase t;
    const qint64 ticket =
        *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}));
    const int bill = makeBill(t, {ticket});
    // On a fresh database the first bill is number 1. It saves as NotDeparted, with one ticket and
    // the funds 500, 200 and 300 of filledBill.
    QCOMPARE(bill, 1);
    QSqlQuery q = t.db().select(
        "SELECT Move_NO, status, Total_amount, Tatl_fund, Befor_fund, Result_fund, truck_no "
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
    // After the save the bill counter holds the next free number, 2.
    QCOMPARE(*bhzt::read(t.db(), "Move_order"), 2);

    // an edit writes the same fields again and keeps the status
    road::Bill b = filledBill();
    b.truckNo = QStringLiteral("京B54321");
    road::BillDraft edit = road::BillDraft::load(t.db(), bill);
    // The edit rewrites the fields from the draft but keeps the status, the ticket count and the
    // counter.
    QVERIFY(edit.save(t.db(), t.session(), b));
    QCOMPARE(t.db().scalar("SELECT truck_no FROM Move_order WHERE Move_ID = ?", {bill}).toString(),
             QStringLiteral("京B54321"));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", bill), status::NotDeparted);
    QCOMPARE(t.db().scalar("SELECT Total_amount FROM Move_order WHERE Move_ID = ?", {bill}).toInt(),
             1);
    QCOMPARE(*bhzt::read(t.db(), "Move_order"), 2);
}

void TestRoad::deletingBillReturnsTickets() {
    TestDatabase t;
    const qint64 a = *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}));
    const qint64 b = *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}));
    const qint64 other =
        *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}));
    const int bill = makeBill(t, {a, b});
    const int kept = makeBill(t, {other});
    QVERIFY(bill > 0 && kept > 0);
    // Deleting the bill removes its row and its lines and returns both of its tickets to
    // unprocessed.
    QVERIFY(road::deleteBill(t.db(), t.session(), bill));
    QCOMPARE(t.count("Move_order", "Move_ID = ?", {bill}), 0);
    QCOMPARE(t.count("Move_ticket", "Move_ID = ?", {bill}), 0);
    QCOMPARE(
        t.count("P_Task_ticket", "ticket_id IN (?, ?) AND status = ?", {a, b, status::Unprocessed}),
        2);
    // another bill is untouched
    QCOMPARE(t.count("Move_ticket", "Move_ID = ?", {kept}), 1);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", other), status::Processed);
}

void TestRoad::completionMarksArrivals() {
    TestDatabase t;
    // one note with tickets on two bills (older data: a note processed twice), and a note of its
    // own
    const int note = makeNote(t, {QStringLiteral("书")});
    const int lone = makeNote(t, {QStringLiteral("书")});
    const qint64 first = *road::processNote(t.db(), t.session(), note);
    // The note is set back to unprocessed so it can be processed a second time, giving one note
    // two tickets.
    t.db().exec("UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ?",
                {status::Unprocessed, note});
    const qint64 second = *road::processNote(t.db(), t.session(), note);
    const qint64 loneTicket = *road::processNote(t.db(), t.session(), lone);
    const int billA = makeBill(t, {first});
    const int billB = makeBill(t, {second, loneTicket});
    // storedBill is a test helper; the bill it stores here is checked later as one without lines.
    const int empty = test::storedBill(t, QStringLiteral("上海"));
    QVERIFY(empty > 0);

    QVERIFY(road::departBill(t.db(), t.session(), billB));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", billB), status::Departed);
    // Departure leaves the tickets processed; only completion marks them arrived.
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", second), status::Processed);
    QVERIFY(road::completeBill(t.db(), t.session(), billB));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", billB), status::Completed);
    // Completion marks arrived every ticket on the completed bill and each note they came from.
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", second), status::Arrived);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", loneTicket), status::Arrived);
    // the note has a ticket on another bill too, and still arrives
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", note), status::Arrived);
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", lone), status::Arrived);
    // the other bill's ticket is untouched
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", first), status::Processed);
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", billA), status::NotDeparted);
    // a bill without lines moves on by itself alone
    QVERIFY(road::departBill(t.db(), t.session(), empty) &&
            road::completeBill(t.db(), t.session(), empty));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", empty), status::Completed);
}

void TestRoad::billListFilters() {
    TestDatabase t;
    // storedBill must return the expected id, and an UPDATE then sets the status the test needs.
    const auto add = [&](int id, const QString& place, const QString& st, const QDateTime& when) {
        QCOMPARE(test::storedBill(t, place, when), id);
        t.db().exec("UPDATE Move_order SET status = ? WHERE Move_ID = ?", {st, id});
    };
    const QDateTime now = QDateTime::currentDateTime();
    add(1, "上海", status::NotDeparted, now);
    add(2, "广州", status::NotDeparted, now);
    add(3, "上海", status::Departed, now);
    // Bill 4 is older than the seven days the listing goes back, so no filter below shows it.
    add(4, "上海", status::NotDeparted, now.addDays(-10));
    // Bill 5's place ends in a quote, to check that the place is bound as a parameter and matched
    // exactly.
    add(5, "上海'", status::NotDeparted, now);
    // billList returns SQL with its bound values; the test runs it and sorts the ids, since the
    // listing's own order is not under test.
    const auto ids = [&](const QString& st, const QString& place) {
        const road::ListQuery q =
            road::billList(t.db(), st, QDate::currentDate().addDays(-7), place);
        QSqlQuery r = t.db().select(q.sql, q.binds);
        QList<int> l;
        while (r.next())
            l << r.value("Move_ID").toInt();
        std::sort(l.begin(), l.end());
        return l;
    };
    // Without a place: bills 1, 2 and 5 are not departed and recent; 3 has departed and 4 is too
    // old.
    QCOMPARE(ids(status::NotDeparted, {}), (QList<int>{1, 2, 5}));
    QCOMPARE(ids(status::NotDeparted, "上海"), (QList<int>{1}));
    // The quoted place matches only bill 5, and the plain place above did not match it, so the
    // match is exact rather than a prefix.
    QCOMPARE(ids(status::NotDeparted, "上海'"), (QList<int>{5}));
    QCOMPARE(ids(status::Departed, "上海"), (QList<int>{3}));
    QCOMPARE(ids(status::Completed, {}), (QList<int>{}));
}

// Two installations on one database, each working for its own station: on a shared server
// each lists its own notes and bills, and the numbers never meet; on the embedded file the
// station marked 是 is the station, whatever a settings file names.
void TestRoad::eachStationItsOwnDocuments() {
    TestDatabase t; // 北京朝阳服务站 (北京) is marked 是
    // A second station is added, not marked as the current one.
    QVERIFY(t.db().exec(
        "INSERT INTO stage (Stage_id, stage_name, Area_id, Tel, is_now) VALUES (2, ?, ?, ?, ?)",
        {QStringLiteral("上海浦东服务站"), QStringLiteral("上海"), QStringLiteral("021-58761234"),
         status::No}));
    // Both connections start from the test database's own settings; only the station name they
    // configure differs.
    DatabaseSettings bj = t.db().settings(), sh = t.db().settings();
    bj.station = QStringLiteral("北京朝阳服务站");
    sh.station = QStringLiteral("上海浦东服务站");
    Database beijing(bj), shanghai(sh);
    QVERIFY(beijing.open() && shanghai.open());
    // The expected answers depend on the engine: on a server each connection's configured station
    // applies, on the embedded file the marked one does.
    const bool server = !bj.isEmbedded();
    QCOMPARE(consignment::currentStation(shanghai)->place,
             server ? QString("上海") : QString("北京"));
    QCOMPARE(consignment::currentStation(shanghai)->tel,
             server ? QString("021-58761234") : QString("010-65001234"));

    // three notes and a bill from each, saved in turns
    QStringList numbers;
    // The two installations take turns three times. Each sends to a place other than its own, and
    // only the first round also processes the note and loads it on a bill.
    for (int i = 0; i < 3; ++i)
        for (Database* db : {&beijing, &shanghai}) {
            consignment::NoteDraft note = *consignment::NoteDraft::create(*db);
            note.addLine(goodsLine(QStringLiteral("方便面")));
            const QString home = *consignment::currentStationPlace(*db);
            QVERIFY(
                note.save(*db, t.session(), noteHeader(home == "上海" ? "广州" : "上海", 2), home));
            numbers << db->scalar("SELECT Otrans_NO FROM O_Trans_order WHERE Otrans_id = ?",
                                  {note.noteId()})
                           .toString();
            if (i == 0) {
                road::Bill b = filledBill();
                b.sendAddr = home;
                b.receAddr = home == "上海" ? "广州" : "上海";
                road::BillDraft bill = *road::BillDraft::create(*db);
                bill.addTickets({*road::processNote(*db, t.session(), note.noteId())});
                QVERIFY(bill.save(*db, t.session(), b));
            }
        }
    // Six distinct note numbers remain after duplicates are removed, so the turns never reused a
    // number.
    numbers.removeDuplicates();
    QCOMPARE(numbers.size(), 6); // one numbering for the whole database

    // Gives the distinct senders' places in a listing, sorted, so they can be compared with a
    // one-element list.
    auto listed = [](Database& db, const QString& sql, const QVariantList& binds) {
        QStringList senders;
        QSqlQuery q = db.select(sql, binds);
        while (q.next())
            senders << q.value(QStringLiteral("Send_addr")).toString();
        senders.removeDuplicates();
        senders.sort();
        return senders;
    };
    const QDate since = QDate::currentDate().addDays(-1);
    for (Database* db : {&beijing, &shanghai}) {
        // on the file both installations work for the station marked 是
        const QStringList expected = {*consignment::currentStationPlace(*db)};
        QCOMPARE(expected.first(),
                 server ? (db == &beijing ? QString("北京") : QString("上海")) : QString("北京"));
        // Each installation's note and bill listings show only documents sent from its own
        // station's place.
        const consignment::ListQuery notes =
            consignment::noteList(*db, status::Unprocessed, since, {});
        QCOMPARE(listed(*db, notes.sql, notes.binds), expected);
        const road::ListQuery bills = road::billList(*db, status::NotDeparted, since, {});
        QCOMPARE(listed(*db, bills.sql, bills.binds), expected);
    }
}

// Generates main() for the test without a GUI application; the moc include below supplies the
// meta-object that Q_OBJECT and the slots need.
QTEST_GUILESS_MAIN(TestRoad)
#include "tst_road.moc"

void TestRoad::billCarriesOnlyItsPlacesTickets() {
    // One ticket is bound for 上海 and one for 广州, each from its own note.
    TestDatabase t;
    const qint64 shanghai = *road::processNote(
        t.db(), t.session(), makeNote(t, {QStringLiteral("书")}, QStringLiteral("上海")));
    const qint64 guangzhou = *road::processNote(
        t.db(), t.session(), makeNote(t, {QStringLiteral("茶")}, QStringLiteral("广州")));
    const int billsBefore = t.count("Move_order");
    const qint64 trail = lastTrailRow(t);

    // a bill to 广州 with 上海's ticket on it (the place changed after loading): refused whole
    road::Bill toGuangzhou = filledBill();
    toGuangzhou.receAddr = QStringLiteral("广州");
    road::BillDraft draft = *road::BillDraft::create(t.db());
    draft.addTickets({guangzhou, shanghai});
    QString error;
    // The bill goes to 广州, but one ticket on it is bound for 上海, so the whole save is refused. The
    // error names that ticket's number and both places.
    QVERIFY(!draft.save(t.db(), t.session(), toGuangzhou, &error));
    const QString shanghaiNo =
        t.db()
            .scalar("SELECT ticket_no FROM P_Task_ticket WHERE ticket_id = ?", {shanghai})
            .toString();
    QVERIFY2(error.contains(QStringLiteral("作业票 %1").arg(shanghaiNo)) &&
                 error.contains("上海") && error.contains("广州"),
             qPrintable(error));
    // Nothing of the refused bill was stored: no bill, no line, no status change, no trail row.
    QCOMPARE(t.count("Move_order"), billsBefore);
    QCOMPARE(t.count("Move_ticket"), 0);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", shanghai), status::Unprocessed);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", guangzhou), status::Unprocessed);
    QCOMPARE(lastTrailRow(t), trail);

    // with the other place's ticket taken off, the same draft saves
    draft.removeTickets({shanghai});
    QVERIFY2(draft.save(t.db(), t.session(), toGuangzhou, &error), qPrintable(error));
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", guangzhou), status::Processed);

    // an edit that moves a loaded bill to another place keeps its tickets' place: refused
    road::BillDraft edit = road::BillDraft::load(t.db(), draft.billId());
    road::Bill toShanghai = filledBill();
    error.clear();
    // The edit would move a bill carrying a 广州 ticket to 上海. It is refused, and the bill's
    // destination stays 广州.
    QVERIFY(!edit.save(t.db(), t.session(), toShanghai, &error));
    QVERIFY2(error.contains("广州"), qPrintable(error));
    QCOMPARE(t.db()
                 .scalar("SELECT Rece_addr FROM Move_order WHERE Move_ID = ?", {draft.billId()})
                 .toString(),
             QString("广州"));
}

// Three units that each write several statements, run while another connection holds the write
// lock.
void TestRoad::unitThatCannotBeginWritesNothing_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("delete a bill") << "delete";
    QTest::newRow("depart a bill") << "depart";
    QTest::newRow("save the dictionary") << "dictionary";
}

void TestRoad::unitThatCannotBeginWritesNothing() {
    QFETCH(QString, action);
    TestDatabase t;
    const qint64 ticket =
        *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}));
    const int bill = makeBill(t, {ticket});
    QVERIFY(bill > 0);
    // The dictionary starts with one table entry, which the refused dictionary save must leave as
    // it is.
    QVERIFY(dictionary::saveTables(t.db(), t.session(),
                                   {{QStringLiteral("O_Trans_order"), QStringLiteral("托运单")}}));
    const qint64 trail = lastTrailRow(t);

    // another clerk's unit holds the write lock (the file's on the embedded engine, the rows
    // on the server) a little longer than our unit waits to begin, then lets go: statements
    // run after a failed begin would each find the lock free and be written one by one
    std::atomic<bool> locked = false;
    const DatabaseSettings settings = t.db().settings();
    // The holder opens its own connection. If it cannot open or begin, it returns without setting
    // locked, and the wait below then fails the test.
    std::unique_ptr<QThread> holder(QThread::create([&] {
        Database other(settings);
        if (!other.open() || !other.begin())
            return;
        if (test::onServer()) {
            // On a server, no-op updates take row locks on the bill and on the dictionary rows the
            // tested units write.
            other.exec("UPDATE Move_order SET phong = phong WHERE Move_ID = ?", {bill});
            other.exec("UPDATE rb_table SET table_alias = table_alias");
        }
        // locked is set only once the lock is taken, so the tested unit cannot start before it.
        locked = true;
        // (on the server busy, not idle: one idle in a transaction that long is ended by the
        // server)
        if (test::onServer())
            other.scalar("SELECT pg_sleep(5.6)");
        else
            QThread::msleep(5600);
        // The holder rolls back, so none of its updates stay.
        other.rollback();
    }));
    holder->start();
    // QTRY_VERIFY polls until the holder reports the lock, within its default timeout.
    QTRY_VERIFY(locked.load());

    QString error;
    bool ok = true;
    if (action == "delete")
        ok = road::deleteBill(t.db(), t.session(), bill, &error);
    else if (action == "depart")
        ok = road::departBill(t.db(), t.session(), bill, &error);
    else
        ok = dictionary::saveTables(t.db(), t.session(),
                                    {{QStringLiteral("Move_order"), QStringLiteral("运输单")}},
                                    &error);
    // The unit could not begin in time. It must report failure with a message naming another user,
    // and must not go on statement by statement.
    QVERIFY(!ok);
    QVERIFY2(error.contains(QStringLiteral("其他用户")), qPrintable(error));
    // The holder is allowed up to 20 seconds to release the lock and end before the stored state
    // is checked.
    QVERIFY(holder->wait(20000));

    // nothing of the unit was written, not even one statement of it
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", bill), status::NotDeparted);
    QCOMPARE(t.count("Move_ticket", "Move_ID = ?", {bill}), 1);
    QCOMPARE(statusOf(t, "P_Task_ticket", "ticket_id", ticket), status::Processed);
    QCOMPARE(dictionary::tables(t.db()).size(), 1);
    QCOMPARE(dictionary::tables(t.db()).first().name, QString("O_Trans_order"));
    QCOMPARE(lastTrailRow(t), trail);
    // and the connection works again once the unit has ended
    QVERIFY2(road::departBill(t.db(), t.session(), bill, &error), qPrintable(error));
}

void TestRoad::onlyWaitingNotesAreProcessed() {
    TestDatabase t;
    const int note = makeNote(t, {QStringLiteral("书")});
    const qint64 ticket = *road::processNote(t.db(), t.session(), note);
    QString error;
    // processed once: not again
    QVERIFY(!road::processNote(t.db(), t.session(), note, &error));
    // The refusal message names the note's current status, first processed and later arrived.
    QVERIFY2(error.contains(status::Processed), qPrintable(error));
    // arrived: still not again (no second, waiting ticket for another truck)
    const int bill = makeBill(t, {ticket});
    QVERIFY(road::departBill(t.db(), t.session(), bill) &&
            road::completeBill(t.db(), t.session(), bill));
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", note), status::Arrived);
    const qint64 trail = lastTrailRow(t);
    error.clear();
    QVERIFY(!road::processNote(t.db(), t.session(), note, &error));
    QVERIFY2(error.contains(status::Arrived), qPrintable(error));
    QCOMPARE(statusOf(t, "O_Trans_order", "Otrans_id", note), status::Arrived);
    // A refused processing of an arrived note adds no second ticket and no trail row.
    QCOMPARE(t.count("P_Task_ticket", "Otrans_id = ?", {note}), 1);
    QCOMPARE(lastTrailRow(t), trail);
}

void TestRoad::stepsRecordTheirTimes() {
    TestDatabase t;
    const qint64 ticket =
        *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("书")}));
    // The made time carries seconds, to test the departure check at minute precision.
    const QDateTime made(QDate(2026, 3, 2), QTime(8, 15, 40));
    road::Bill b = filledBill();
    b.addDate = b.startDate = made;
    const int bill = makeBill(t, {ticket}, b);
    QVERIFY(bill > 0);
    const auto stored = [&](const char* column) {
        return Dialect::dateFrom(
            t.db().scalar(QStringLiteral("SELECT %1 FROM Move_order WHERE Move_ID = ?")
                              .arg(QLatin1String(column)),
                          {bill}));
    };
    // a bill not yet gone has arrived nowhere
    QVERIFY(!stored("End_date").isValid());

    const QDateTime departed(QDate(2026, 3, 3), QTime(6, 40));
    const QDateTime arrived(QDate(2026, 3, 5), QTime(14, 5));
    QString error;
    // it cannot leave before it was made; within the minute it was made is fine
    QVERIFY(!road::departBill(t.db(), t.session(), bill, made.addSecs(-3600), &error));
    QVERIFY2(error.contains(QStringLiteral("早于运输单的制单时间")), qPrintable(error));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", bill), status::NotDeparted);
    error.clear();
    // A departure in the same minute, with the seconds dropped, is accepted, so the check compares
    // to the minute.
    QVERIFY2(
        road::departBill(t.db(), t.session(), bill, QDateTime(made.date(), QTime(8, 15)), &error),
        qPrintable(error));
    // The status is set back directly, so the bill can depart again at the time the rest of the
    // test uses.
    QVERIFY(t.db().exec("UPDATE Move_order SET status = ? WHERE Move_ID = ?",
                        {status::NotDeparted, bill}));
    QVERIFY2(road::departBill(t.db(), t.session(), bill, departed, &error), qPrintable(error));
    QCOMPARE(stored("Start_date"), departed);
    QCOMPARE(stored("Add_date"), made);
    // an arrival before the departure is refused and changes nothing
    QVERIFY(!road::completeBill(t.db(), t.session(), bill, departed.addSecs(-3600), &error));
    QVERIFY2(error.contains(QStringLiteral("早于起运时间")), qPrintable(error));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", bill), status::Departed);
    QVERIFY2(road::completeBill(t.db(), t.session(), bill, arrived, &error), qPrintable(error));
    // Completion stores the arrival time given and leaves the departure time as it was.
    QCOMPARE(stored("End_date"), arrived);
    QCOMPARE(stored("Start_date"), departed);
    // without a time given, now
    const qint64 other =
        *road::processNote(t.db(), t.session(), makeNote(t, {QStringLiteral("茶")}));
    const int second = makeBill(t, {other}, b);
    // With no time given the current time is used; two seconds of slack on each side cover the
    // time the calls take.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    QVERIFY(road::departBill(t.db(), t.session(), second) &&
            road::completeBill(t.db(), t.session(), second));
    const QDateTime end = Dialect::dateFrom(
        t.db().scalar("SELECT End_date FROM Move_order WHERE Move_ID = ?", {second}));
    QVERIFY2(end >= before && end <= QDateTime::currentDateTime().addSecs(2),
             qPrintable(end.toString()));
}

void TestRoad::stepsGoByTheRowShown() {
    // A window hands its step the bill as it listed it: the step checks the moment against
    // those times, logs them as what was there, and is refused when the stored row changed.
    TestDatabase t;
    const QDateTime made(QDate(2026, 3, 2), QTime(8, 15, 40));
    const QDateTime planned(QDate(2026, 3, 4), QTime(9, 0));
    road::Bill b = filledBill();
    b.addDate = made;
    b.startDate = planned;
    const auto newBill = [&](const QString& goods) {
        return makeBill(t, {*road::processNote(t.db(), t.session(), makeNote(t, {goods}))}, b);
    };
    // A whole Move_order row, as a listing window would hand it to a step.
    const auto listed = [&](int bill) {
        return t.db()
            .rows(QStringLiteral("SELECT * FROM Move_order WHERE Move_ID = ?"), {bill})
            .first();
    };
    // The trail changes logged for one bill and one action.
    const auto steps = [&](int bill, const QString& action) {
        return t.db().rows(
            QStringLiteral("SELECT changes FROM audit_log WHERE table_name = 'Move_order' "
                           "AND record_key = ? AND action = ?"),
            {QString::number(bill), action});
    };
    const QDateTime departed(QDate(2026, 3, 3), QTime(6, 40));
    const QDateTime arrived(QDate(2026, 3, 5), QTime(14, 5));
    QString error;

    // as listed: the planned departure is what the log says was there
    const int fresh = newBill(QStringLiteral("书"));
    // Departing with the listed row logs the planned start time as the old value and the actual
    // departure as the new one.
    QVERIFY2(road::departBill(t.db(), t.session(), fresh, departed, &error, listed(fresh)),
             qPrintable(error));
    QCOMPARE(steps(fresh, audit::action::Depart).size(), 1);
    const QString logged = steps(fresh, audit::action::Depart).first().value(0).toString();
    QVERIFY2(logged.contains("2026-03-04 09:00") && logged.contains("2026-03-03 06:40"),
             qPrintable(logged));
    // the arrival goes by the departure listed
    const QSqlRecord gone = listed(fresh);
    // The completion checks its moment against the departure in the listed row, so one minute
    // before that departure is refused.
    QVERIFY(!road::completeBill(t.db(), t.session(), fresh, departed.addSecs(-60),
                                audit::action::Complete, &error, gone));
    QVERIFY2(error.contains("早于起运时间"), qPrintable(error));
    error.clear();
    QVERIFY2(road::completeBill(t.db(), t.session(), fresh, arrived, audit::action::Complete,
                                &error, gone),
             qPrintable(error));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", fresh), status::Completed);

    // another clerk's edit of the times since the list was read: refused, nothing written
    const int edited = newBill(QStringLiteral("茶"));
    const QSqlRecord stale = listed(edited);
    // The departure time is changed directly after the listing was read, so the listed row no
    // longer matches the stored one.
    QVERIFY(t.db().exec("UPDATE Move_order SET Start_date = ? WHERE Move_ID = ?",
                        {t.db().dateValue(planned.addDays(1)), edited}));
    const qint64 mark = lastTrailRow(t);
    error.clear();
    // The stale row makes the step refuse and write nothing; the error names the bill's document
    // number.
    QVERIFY(!road::departBill(t.db(), t.session(), edited, departed, &error, stale));
    QVERIFY2(error.contains(QString("%1 已被其他用户修改").arg(documentNumber(edited))),
             qPrintable(error));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", edited), status::NotDeparted);
    QCOMPARE(trailAfter(t, mark).size(), 0);
    // read again, it goes
    error.clear();
    QVERIFY2(road::departBill(t.db(), t.session(), edited, departed, &error, listed(edited)),
             qPrintable(error));

    // departed by another clerk since: said as before; a completion listed before it departed
    // is refused too
    const int taken = newBill(QStringLiteral("米"));
    // The row is read while the bill is still waiting to depart.
    const QSqlRecord waiting = listed(taken);
    QVERIFY(road::departBill(t.db(), t.session(), taken, departed));
    error.clear();
    // Another clerk has since departed the bill. The error says who and when, taken from the
    // change log, and no second departure row is logged.
    QVERIFY(!road::departBill(t.db(), t.session(), taken, departed, &error, waiting));
    // who took it and when, from the change log
    QVERIFY2(error.contains(QString("%1 已被其他用户起运（").arg(documentNumber(taken))) &&
                 error.contains(" 起运）"),
             qPrintable(error));
    QCOMPARE(steps(taken, audit::action::Depart).size(), 1);
    // The departure time is moved, and a completion based on the waiting row is refused because
    // the bill is no longer in the state that row showed.
    QVERIFY(t.db().exec("UPDATE Move_order SET Start_date = ? WHERE Move_ID = ?",
                        {t.db().dateValue(departed.addSecs(600)), taken}));
    error.clear();
    QVERIFY(!road::completeBill(t.db(), t.session(), taken, arrived, audit::action::Complete,
                                &error, waiting));
    QVERIFY2(error.contains("不再是已起运"), qPrintable(error));
    QCOMPARE(statusOf(t, "Move_order", "Move_ID", taken), status::Departed);
    // a row of another bill is no row of this one: the stored one is read
    error.clear();
    // A row whose id belongs to another bill is not used for this one. The stored row is read
    // instead, and the completion goes through.
    QVERIFY2(road::completeBill(t.db(), t.session(), taken, arrived, audit::action::Complete,
                                &error, gone),
             qPrintable(error));
}

// A phone of dashes only, a phone of letters, and a NUL character in a name and in an address,
// each with a fragment the refusal message must contain.
void TestRoad::savedNotesRefuseBadText_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("sender's phone of dashes") << "sendTel"
                                              << "---"
                                              << "电话号码中没有数字";
    QTest::newRow("consignee's phone of letters") << "receTel"
                                                  << "abc"
                                                  << "非法字符";
    QTest::newRow("NUL in the sender")
        << "sendName" << QStringLiteral("京华%1电子").arg(QChar(0)) << "空字符";
    QTest::newRow("NUL in the address")
        << "receUnit" << QStringLiteral("南京东路%1").arg(QChar(0)) << "空字符";
}

// Only the named field is replaced; any other name falls through to the consignee address.
void TestRoad::savedNotesRefuseBadText() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    TestDatabase t;
    consignment::NoteHeader h = noteHeader(QStringLiteral("上海"), 2);
    if (field == "sendTel")
        h.sendTel = value;
    else if (field == "receTel")
        h.receTel = value;
    else if (field == "sendName")
        h.sendName = value;
    else
        h.receUnit = value;
    consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
    draft.addLine(goodsLine(QStringLiteral("书")));
    QString error;
    // The save is refused with the expected message, and neither a note nor a goods line is
    // stored.
    QVERIFY(!draft.save(t.db(), t.session(), h, QStringLiteral("北京"), &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(t.count("O_Trans_order"), 0);
    QCOMPARE(t.count("O_Trans_detail"), 0);
}
